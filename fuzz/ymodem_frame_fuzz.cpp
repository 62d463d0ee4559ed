// Frames from the modem's dump sender: the checks and the header reading look only inside the
// block, and every file name made from a header is safe to put behind the output folder.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "coredump/src/file_names.h"
#include "coredump/src/frame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The receiver hands on exactly one block of the size its first byte names; other sizes are
  // fuzzed too, as a guard for callers that get it wrong.
  const std::span<const std::uint8_t> block(data, size);
  (void)cadrelle::frame::DataSize(data[0]);
  (void)cadrelle::frame::NumberIs(block, data[size / 2]);
  (void)cadrelle::frame::CheckCrc(block);
  const cadrelle::frame::Header header = cadrelle::frame::ReadHeader(cadrelle::frame::Data(block));
  const std::string safe = cadrelle::SanitizeFileName(header.fileName);
  if (safe.size() != header.fileName.size()) __builtin_trap();
  if (safe.find_first_of("/\\:") != std::string::npos || safe.find("..") != std::string::npos) __builtin_trap();
  return 0;
}
