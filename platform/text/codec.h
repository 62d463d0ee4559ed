// UTF-8 <-> UTF-16 conversion. Malformed input is never refused: each bad sequence
// (invalid byte, truncated or overlong sequence, surrogate code point in UTF-8, unpaired
// surrogate in UTF-16) becomes U+FFFD, as the system's code-page conversion does.
#pragma once

#include <string>
#include <string_view>

namespace platform::text {

std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// Length of a terminated wide string (wcslen for char16_t).
std::size_t WideLength(const char16_t* text);

}  // namespace platform::text
