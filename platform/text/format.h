// printf with the rules of the Windows C run time, for narrow and wide formats.
//
// In a wide format %s and %c take wide text (char16_t); %S and %C take narrow text; %hs/%hc are
// always narrow and %ls/%lc (also %ws) always wide. In a narrow format %s/%c are narrow and
// %S/%C wide. Narrow text is UTF-8. The size prefixes follow LLP64: l is 32-bit, ll and I64 are
// 64-bit, I32 is 32-bit, I and z are pointer-sized, h is 16-bit, hh 8-bit.
// Conversions: d i u o x X c C s S e E f F g G a A p n(never: refused) and %%; flags - + space # 0;
// width and precision as numbers or *. %p prints the address as 2*sizeof(void*) upper-case hex
// digits. A format the run time cannot apply (unknown conversion, %n, a truncated specifier)
// is an error: the Try* forms return false and the plain forms return an empty string.
#pragma once

#include <cstdarg>
#include <string>

namespace platform::text {

bool TryVFormat(std::u16string& out, const char16_t* format, va_list args);
bool TryVFormat(std::string& out, const char* format, va_list args);

std::u16string VFormat(const char16_t* format, va_list args);
std::string VFormat(const char* format, va_list args);

std::u16string Format(const char16_t* format, ...);
std::string Format(const char* format, ...);

}  // namespace platform::text
