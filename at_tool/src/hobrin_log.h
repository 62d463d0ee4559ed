// The tool's log (log.txt): one line per text line of a message, each behind a time stamp.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace dobrisk {

inline constexpr int kLevelDetail = 0;
inline constexpr int kLevelInfo = 1;
inline constexpr int kLevelError = 2;

struct LogClock {
  std::function<std::chrono::system_clock::time_point()> utcNow;
  std::function<std::uint32_t()> millisecondsSinceStart;
};

LogClock SystemLogClock();

// "%d-%d-%d %d:%d:%d.%d (ms: %d)  " for the UTC time shifted by 8 hours (the date moves on past
// midnight) and the milliseconds since the system started.
std::string FormatStamp(std::chrono::system_clock::time_point utc, std::uint32_t millisecondsSinceStart);

class HobrinLog {
 public:
  HobrinLog(std::FILE* file, LogClock clock) : file_(file), clock_(std::move(clock)) {}
  std::FILE* file() const { return file_; }
  const LogClock& clock() const { return clock_; }

 private:
  std::FILE* file_;
  LogClock clock_;
};

// Formats the message by printf rules and writes each of its lines (split at LF) with the
// stamp, the prefix and, at the error level, " ### ERROR ###". Levels above 2 are not written.
// Commands and replies go through "%s", never as the format.
void HOBRIN_log_message(HobrinLog* log, int level, const char* prefix, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

}  // namespace dobrisk
