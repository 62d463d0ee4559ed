/*
 * Changes and compares the case of ASCII letters in narrow and UTF-16 text without consulting any
 * locale. The exported overloads are thin wrappers over templates on the unit type, so both widths
 * follow the same rules. Comparison lower-cases one unit at a time and allocates nothing.
 */
#include "platform/text/ascii_case.h"

#include <type_traits>

namespace platform::text {
namespace {

// Shared by both widths: only 'A'..'Z' and 'a'..'z' move, every other unit stays as it is.
template <typename Unit>
Unit UpperOf(Unit unit) {
  // The two cases lie 32 apart, so 'q' (113) becomes 'Q' (81); the arithmetic runs in int, hence
  // the cast back.
  return (unit >= 'a' && unit <= 'z') ? static_cast<Unit>(unit - ('a' - 'A')) : unit;
}

template <typename Unit>
Unit LowerOf(Unit unit) {
  return (unit >= 'A' && unit <= 'Z') ? static_cast<Unit>(unit + ('a' - 'A')) : unit;
}

// Units compare as unsigned values, so bytes above 0x7F sort after ASCII, as in the "C" locale.
template <typename Unit>
int CompareNoCase(std::basic_string_view<Unit> a, std::basic_string_view<Unit> b) {
  using Unsigned = std::make_unsigned_t<Unit>;
  const std::size_t common = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < common; ++i) {
    // Folding to lower case rather than upper affects the order: '_' (95) sorts before 'a' (97)
    // but would sort after 'A' (65).
    const auto left = static_cast<Unsigned>(LowerOf(a[i]));
    const auto right = static_cast<Unsigned>(LowerOf(b[i]));
    if (left != right) return left < right ? -1 : 1;
  }
  // Reached when the common part matches, so the shorter text sorts first: "abc" against "AB"
  // gives 1.
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace

char16_t ToUpperAscii(char16_t unit) { return UpperOf(unit); }
char16_t ToLowerAscii(char16_t unit) { return LowerOf(unit); }
char ToUpperAscii(char unit) { return UpperOf(unit); }
char ToLowerAscii(char unit) { return LowerOf(unit); }

void MakeUpperAscii(std::u16string& text) {
  for (char16_t& unit : text) unit = UpperOf(unit);
}
void MakeLowerAscii(std::u16string& text) {
  for (char16_t& unit : text) unit = LowerOf(unit);
}
void MakeUpperAscii(std::string& text) {
  for (char& unit : text) unit = UpperOf(unit);
}
void MakeLowerAscii(std::string& text) {
  for (char& unit : text) unit = LowerOf(unit);
}

int CompareNoCaseAscii(std::u16string_view a, std::u16string_view b) { return CompareNoCase(a, b); }
int CompareNoCaseAscii(std::string_view a, std::string_view b) { return CompareNoCase(a, b); }

bool EqualsNoCaseAscii(std::u16string_view a, std::u16string_view b) {
  // Unequal lengths can never match, so the size test merely saves the scan.
  return a.size() == b.size() && CompareNoCase(a, b) == 0;
}
bool EqualsNoCaseAscii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

}  // namespace platform::text
