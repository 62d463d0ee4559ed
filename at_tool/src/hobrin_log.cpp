/*
 * Formats printf-style messages and writes them to the log file line by line, each line behind a
 * stamp built from the log's clock. The clock is a pair of functions, so the time source can be
 * replaced without touching the formatting. A null log or file turns logging off, which lets
 * callers log without checking.
 */
#include "at_tool/src/hobrin_log.h"

#include <cstdarg>
#include <ctime>
#include <vector>

#include "platform/sync/wait.h"

namespace dobrisk {

namespace {

constexpr std::chrono::hours kStampShift{8};

std::string FormatArguments(const char* format, va_list arguments) {
  va_list sizing;
  // The first pass uses up its argument list, so it measures on a copy and leaves the original for
  // the second pass.
  va_copy(sizing, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, sizing);
  va_end(sizing);
  if (length <= 0) return {};
  std::vector<char> text(static_cast<std::size_t>(length) + 1);
  std::vsnprintf(text.data(), text.size(), format, arguments);
  return std::string(text.data(), static_cast<std::size_t>(length));
}

}  // namespace

LogClock SystemLogClock() {
  return LogClock{[] { return std::chrono::system_clock::now(); }, [] { return platform::sync::GetTickCount(); }};
}

std::string FormatStamp(std::chrono::system_clock::time_point utc, std::uint32_t millisecondsSinceStart) {
  const auto shifted = utc + kStampShift;
  // Rounding down keeps the remainder between 0 and 999 ms, even for times before 1970.
  const auto wholeSeconds = std::chrono::floor<std::chrono::seconds>(shifted);
  const std::time_t seconds = std::chrono::system_clock::to_time_t(wholeSeconds);
  const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(shifted - wholeSeconds).count();
  std::tm parts{};
  // The shift is already added, so the UTC breakdown gives the shifted time whatever the machine's
  // time zone: 20:30 UTC on 31 December becomes 4:30 on 1 January of the next year.
  gmtime_r(&seconds, &parts);
  char stamp[96];
  std::snprintf(stamp, sizeof stamp, "%d-%d-%d %d:%d:%d.%d (ms: %d)  ", parts.tm_year + 1900, parts.tm_mon + 1,
                parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<int>(milliseconds),
                static_cast<int>(millisecondsSinceStart));
  return stamp;
}

void HOBRIN_log_message(HobrinLog* log, int level, const char* prefix, const char* format, ...) {
  if (log == nullptr || log->file() == nullptr || format == nullptr || format[0] == '\0') return;
  const auto utc = log->clock().utcNow();
  va_list arguments;
  va_start(arguments, format);
  const std::string message = FormatArguments(format, arguments);
  va_end(arguments);
  if (level > kLevelError) return;
  const char* suffix = level == kLevelError ? " ### ERROR ###" : "";
  std::size_t start = 0;
  // An LF at the end adds no empty line. The reply "\r\nOK\r\n" gives two lines, a lone CR and
  // then OK with its CR.
  while (start < message.size()) {
    std::size_t end = message.find('\n', start);
    if (end == std::string::npos) end = message.size();
    const std::string stamp = FormatStamp(utc, log->clock().millisecondsSinceStart());
    std::fprintf(log->file(), "%s%s%.*s%s\n", stamp.c_str(), prefix, static_cast<int>(end - start),
                 message.data() + start, suffix);
    start = end + 1;
  }
  // Flushed after each message, so what was logged reaches the file even if the program later
  // crashes.
  std::fflush(log->file());
}

}  // namespace dobrisk
