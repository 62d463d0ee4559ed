// Case helpers that change only the ASCII letters, as the C run time does under the "C" locale.
#pragma once

#include <string>
#include <string_view>

namespace platform::text {

char16_t ToUpperAscii(char16_t unit);
char16_t ToLowerAscii(char16_t unit);
char ToUpperAscii(char unit);
char ToLowerAscii(char unit);

void MakeUpperAscii(std::u16string& text);
void MakeLowerAscii(std::u16string& text);
void MakeUpperAscii(std::string& text);
void MakeLowerAscii(std::string& text);

// -1, 0 or 1, comparing unit by unit after ASCII lower-casing (like _wcsicmp in the "C" locale).
int CompareNoCaseAscii(std::u16string_view a, std::u16string_view b);
int CompareNoCaseAscii(std::string_view a, std::string_view b);
bool EqualsNoCaseAscii(std::u16string_view a, std::u16string_view b);
bool EqualsNoCaseAscii(std::string_view a, std::string_view b);

}  // namespace platform::text
