/*
 * Converts between braced GUID text and its 16 bytes; both directions share one table of digit
 * positions, so the bytes keep the written order and no group is swapped.
 */
#include "mbim/src/guid_text.h"

namespace tarnwell {
namespace {

// Text positions of the first digit of each byte pair.
constexpr int kBytePositions[16] = {1, 3, 5, 7, 10, 12, 15, 17, 20, 22, 25, 27, 29, 31, 33, 35};
// 32 digits, 4 dashes and 2 braces.
constexpr std::size_t kGuidTextUnits = 38;

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

}  // namespace

std::optional<GuidBytes> ParseGuidText(std::u16string_view text) {
  // The length test comes first, because front, back and the fixed indexes below need all 38
  // units.
  if (text.size() != kGuidTextUnits || text.front() != u'{' || text.back() != u'}') return std::nullopt;
  for (std::size_t dash : {9u, 14u, 19u, 24u}) {
    if (text[dash] != u'-') return std::nullopt;
  }
  GuidBytes bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const int high = HexValue(text[kBytePositions[i]]);
    const int low = HexValue(text[kBytePositions[i] + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // The digits 0 and E give 0 << 4 | 14, which is 0x0E.
    bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return bytes;
}

std::u16string FormatGuidText(const GuidBytes& bytes) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  // Starting with dashes everywhere leaves the four separators in place.
  std::u16string text(kGuidTextUnits, u'-');
  text.front() = u'{';
  text.back() = u'}';
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    text[kBytePositions[i]] = kDigits[bytes[i] >> 4];
    text[kBytePositions[i] + 1] = kDigits[bytes[i] & 0xF];
  }
  return text;
}

}  // namespace tarnwell
