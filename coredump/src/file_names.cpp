/*
 * Cuts a file name out of header bytes and replaces characters that could act as path syntax.
 */
#include "coredump/src/file_names.h"

#include <algorithm>

namespace cadrelle {

std::string HeaderFileName(std::span<const std::uint8_t> data) {
  const auto end = std::find(data.begin(), data.end(), std::uint8_t{0});
  std::string name(data.begin(), end);
  if (name.size() > kMaxPathText) name.resize(kMaxPathText);
  return name;
}

std::string SanitizeFileName(std::string_view name) {
  constexpr std::string_view kUnsafe = ";,\"'?:/\\><|* ";
  std::string safe;
  safe.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Dots are taken in pairs from the left, so "a...b" becomes "a__.b"; the length never changes.
    if (name[i] == '.' && i + 1 < name.size() && name[i + 1] == '.') {
      safe += "__";
      ++i;
    } else if (kUnsafe.find(name[i]) != std::string_view::npos) {
      safe += '_';
    } else {
      safe += name[i];
    }
  }
  return safe;
}

}  // namespace cadrelle
