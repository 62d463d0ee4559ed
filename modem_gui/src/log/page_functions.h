// Small functions of the log page that the capture steps share: quoting, 8-bit command lines,
// folder creation, the last path component and folder sizes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace quorvane {

inline constexpr std::size_t kMaxPath = 260;

// The text with every double quote removed.
std::u16string WithoutQuotes(const std::u16string& text);
// The text enclosed in double quotes.
std::u16string QuotePath(const std::u16string& text);
// Each UTF-16 unit's low 8 bits: the form of every command line run or written to a batch file.
std::string NarrowLowByte(const std::u16string& text);
// Creates every leading part that ends in a backslash, then the whole text unless it ends in one;
// quotes removed; texts over 260 characters create nothing. Failures of a level are ignored.
// `create` receives each level in order (Windows path text).
void MakeFolderPath(const std::u16string& text, const std::function<void(const std::u16string&)>& create);
void MakeFolderPath(const std::u16string& text);
// The last non-empty piece between backslashes, quotes removed.
std::u16string LastPathComponent(const std::u16string& text);
// The byte count of the folder's own entries (sub-folders are not entered); each entry's full
// name is reported to `visited` ("." and ".." included, as the folder search lists them).
std::uint64_t FolderSize(const std::u16string& text, const std::function<void(const std::u16string&)>& visited);
// "<k>KB\n" up to 1023 KB, else "<k/1024 with one decimal>MB\n".
std::u16string SizeText(std::uint64_t bytes);
// The local time as strftime writes it with `format` (at most 63 characters).
std::u16string LocalTimeText(std::chrono::system_clock::time_point when, const char* format);
// The local time as "%Y%m%d-%H%M%S": the name of a collection's folders.
std::u16string TimeStamp(std::chrono::system_clock::time_point when);
// True when no unit of the text is above 128.
bool IsNarrowText(const std::u16string& text);

}  // namespace quorvane
