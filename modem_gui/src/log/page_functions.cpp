/*
 * Stateless helpers that turn Windows path text, sizes and times into what the log page and its
 * capture steps need. Paths stay in Windows form with backslashes while they are cut up, and are
 * converted to native form just at the system calls. The functions that take a path drop its
 * quotes first, so text from QuotePath can be passed back in. File system failures are not
 * reported: a folder is skipped or counts as nothing.
 */
#include "modem_gui/src/log/page_functions.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <filesystem>

#include "platform/fs/paths.h"
#include "platform/text/codec.h"

namespace quorvane {

std::u16string WithoutQuotes(const std::u16string& text) {
  std::u16string result;
  for (char16_t unit : text) {
    if (unit != u'"') result.push_back(unit);
  }
  return result;
}

std::u16string QuotePath(const std::u16string& text) { return u"\"" + text + u"\""; }

// Units above 0xFF lose their high byte, so U+0141 becomes 0x41, "A".
std::string NarrowLowByte(const std::u16string& text) {
  std::string narrow;
  narrow.reserve(text.size());
  for (char16_t unit : text) narrow.push_back(static_cast<char>(unit & 0xFF));
  return narrow;
}

void MakeFolderPath(const std::u16string& text, const std::function<void(const std::u16string&)>& create) {
  const std::u16string path = WithoutQuotes(text);
  if (path.size() > kMaxPath) return;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == u'\\' && i > 0) create(path.substr(0, i + 1));
  }
  if (!path.empty() && path.back() != u'\\') create(path);
}

void MakeFolderPath(const std::u16string& text) {
  MakeFolderPath(text, [](const std::u16string& level) {
    // The level exists, or cannot be made: either way the next one is tried.
    ::mkdir(platform::fs::ToNativePath(level).c_str(), 0777);
  });
}

std::u16string LastPathComponent(const std::u16string& text) {
  const std::u16string path = WithoutQuotes(text);
  std::u16string last;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(u'\\', start);
    if (end == std::u16string::npos) end = path.size();
    if (end > start) last = path.substr(start, end - start);
    start = end + 1;
  }
  return last;
}

std::uint64_t FolderSize(const std::u16string& text, const std::function<void(const std::u16string&)>& visited) {
  if (text.empty()) return 0;
  std::u16string folder = WithoutQuotes(text);
  if (folder.empty() || folder.back() != u'\\') folder.push_back(u'\\');
  DIR* listing = opendir(platform::fs::ToNativePath(folder).c_str());
  if (listing == nullptr) return 0;
  std::uint64_t total = 0;
  while (dirent* entry = readdir(listing)) {
    const std::u16string fullName = folder + platform::text::Utf8ToUtf16(entry->d_name);
    // Reported before stat, so sub-folders and entries that cannot be read are listed too, though
    // they add no bytes.
    visited(fullName);
    struct stat status {};
    if (stat(platform::fs::ToNativePath(fullName).c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
      total += static_cast<std::uint64_t>(status.st_size);
    }
  }
  closedir(listing);
  return total;
}

std::u16string SizeText(std::uint64_t bytes) {
  // The shift rounds down: 1,023 bytes show as 0KB, while 1,572,864 bytes are 1536 KB and show as
  // 1.5MB.
  const std::uint64_t kilobytes = bytes >> 10;
  char text[64];
  if (kilobytes <= 1023) {
    std::snprintf(text, sizeof text, "%lluKB\n", static_cast<unsigned long long>(kilobytes));
  } else {
    std::snprintf(text, sizeof text, "%.1fMB\n", static_cast<double>(kilobytes) / 1024.0);
  }
  return platform::text::Utf8ToUtf16(text);
}

std::u16string LocalTimeText(std::chrono::system_clock::time_point when, const char* format) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[64];
  // On 0 strftime leaves the buffer unspecified, so it is emptied before the conversion reads it.
  if (std::strftime(text, sizeof text, format, &local) == 0) text[0] = '\0';
  return platform::text::Utf8ToUtf16(text);
}

std::u16string TimeStamp(std::chrono::system_clock::time_point when) { return LocalTimeText(when, "%Y%m%d-%H%M%S"); }

bool IsNarrowText(const std::u16string& text) {
  for (char16_t unit : text) {
    if (unit > 128) return false;
  }
  return true;
}

}  // namespace quorvane
