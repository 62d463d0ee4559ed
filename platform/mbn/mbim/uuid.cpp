/*
 * Converts between UUID text and its 16 bytes, keeping the written digit order. Both text widths
 * go through one template, and SameUuid compares parsed bytes so that case and braces don't
 * matter.
 */
#include "platform/mbn/mbim/uuid.h"

namespace mbn::mbim {
namespace {

// Taking char32_t lets narrow and wide text share the test; non-ASCII characters give -1.
int HexValue(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

template <class CharT>
std::optional<Uuid> Parse(std::basic_string_view<CharT> text) {
  if (text.size() == 38) {
    if (text.front() != '{' || text.back() != '}') return std::nullopt;
    text = text.substr(1, 36);
  }
  if (text.size() != 36) return std::nullopt;
  Uuid uuid{};
  std::size_t byte = 0;
  // The digit groups have even lengths (8, 4, 4, 4, 12), so a pair never straddles a dash and i +
  // 1 stays within the 36 characters.
  for (std::size_t i = 0; i < text.size();) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    const int high = HexValue(static_cast<char32_t>(text[i]));
    const int low = HexValue(static_cast<char32_t>(text[i + 1]));
    if (high < 0 || low < 0) return std::nullopt;
    uuid[byte++] = static_cast<std::uint8_t>(high * 16 + low);
    i += 2;
  }
  return uuid;
}

}  // namespace

std::optional<Uuid> ParseUuid(std::u16string_view text) { return Parse(text); }
std::optional<Uuid> ParseUuid(std::string_view text) { return Parse(text); }

std::u16string FormatUuid(const Uuid& uuid) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::u16string text = u"{";
  for (std::size_t i = 0; i < uuid.size(); ++i) {
    // Byte positions, not text positions: 4 bytes are the first 8 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += u'-';
    text += static_cast<char16_t>(kDigits[uuid[i] >> 4]);
    text += static_cast<char16_t>(kDigits[uuid[i] & 0x0F]);
  }
  text += u'}';
  return text;
}

bool SameUuid(std::u16string_view a, std::u16string_view b) {
  const auto left = ParseUuid(a);
  const auto right = ParseUuid(b);
  return left && right && *left == *right;
}

}  // namespace mbn::mbim
