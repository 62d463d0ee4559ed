// Received file names: taken from the header block and made safe for the file system.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace cadrelle {

inline constexpr std::size_t kMaxPathText = 1023;

// The name at the start of a header block's data: up to the first NUL or the end of the data,
// at most kMaxPathText characters.
std::string HeaderFileName(std::span<const std::uint8_t> data);

// Each of  ; , " ' ? : / \ > < | *  and blank becomes "_", and each ".." becomes "__".
std::string SanitizeFileName(std::string_view name);

}  // namespace cadrelle
