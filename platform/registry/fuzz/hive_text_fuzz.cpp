// Hive files are edited by hand, and writers killed mid-way leave their last record torn: any
// text is read without harm, reading it on from a cut reads what reading it whole reads, and a
// hive read is written whole into a text that reads back the same.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/registry/hive.h"

using platform::registry::Hive;
using platform::registry::HiveTextPosition;
using platform::registry::ReadHiveText;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Hive whole;
  HiveTextPosition wholeEnd;
  const bool readWhole = ReadHiveText(whole, wholeEnd, text);

  const std::size_t cut = size == 0 ? 0 : (data[0] * 131u + size) % (size + 1);
  Hive inTwo;
  HiveTextPosition inTwoEnd;
  bool readInTwo = ReadHiveText(inTwo, inTwoEnd, text.substr(0, cut));
  if (readInTwo) readInTwo = ReadHiveText(inTwo, inTwoEnd, text.substr(inTwoEnd.consumed));
  if (readInTwo != readWhole) __builtin_trap();
  if (!readWhole) return 0;
  if (inTwoEnd.consumed != wholeEnd.consumed || inTwoEnd.redundant != wholeEnd.redundant) __builtin_trap();

  const std::string written = whole.Serialize();
  if (inTwo.Serialize() != written) __builtin_trap();
  if (!wholeEnd.headerRead) return 0;
  const std::optional<Hive> again = Hive::Parse(written);
  if (!again || again->Serialize() != written) __builtin_trap();
  return 0;
}
