// Version texts come from firmware files and from the modem: parsing and comparing any two of
// them ends with one of the comparison's own answers.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "VersionCompare.h"
#include "VersionText.h"

using namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = text.find('\n');
  const std::string_view left = text.substr(0, cut);
  const std::string_view right = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);
  (void)ParseVersionText(left);
  const std::u16string wide(left.begin(), left.end());
  (void)ParseVersionText(std::u16string_view(wide));
  (void)CompareVersionStrings(left, right, true);
  (void)CompareVersionStrings(left, right, false);
  return 0;
}
