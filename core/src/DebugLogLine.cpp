#include "Mendrake/DebugLogLine.h"

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>

#include "PathParts.h"
#include "platform/sync/wait.h"

namespace {

// The process and thread ids of the calling thread, asked of the system once per thread (two
// system calls per line otherwise); a forked child asks again.
std::atomic<unsigned> g_forkGeneration{0};

void CountFork() { ++g_forkGeneration; }

struct CallerIds {
  unsigned processId = 0;
  unsigned threadId = 0;
  unsigned generation = ~0u;
};

const CallerIds& CurrentIds() {
  static const bool forkCounted = pthread_atfork(nullptr, nullptr, &CountFork) == 0;
  (void)forkCounted;
  thread_local CallerIds ids;
  const unsigned generation = g_forkGeneration.load();
  if (ids.generation != generation) {
    ids.processId = static_cast<unsigned>(getpid());
    ids.threadId = platform::sync::GetCurrentThreadId();
    ids.generation = generation;
  }
  return ids;
}

// Local time changes its fields only from one second to the next, so each thread converts
// each second once.
struct ConvertedSecond {
  bool valid = false;
  time_t seconds = 0;
  tm local{};
};

const tm& LocalTimeOf(time_t seconds) {
  thread_local ConvertedSecond cache;
  if (!cache.valid || cache.seconds != seconds) {
    localtime_r(&seconds, &cache.local);
    cache.seconds = seconds;
    cache.valid = true;
  }
  return cache.local;
}

// A number in decimal, without printf.
class DecimalText {
 public:
  template <typename Number>
  explicit DecimalText(Number value) : m_length(static_cast<std::size_t>(std::to_chars(m_digits, m_digits + sizeof m_digits, value).ptr - m_digits)) {}
  std::string_view view() const { return {m_digits, m_length}; }

 private:
  char m_digits[24];
  std::size_t m_length;
};

// `value` in `width` decimal digits with leading zeros; the caller checks that it fits.
char* PutDigits(char* at, int value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    at[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return at + width;
}

}  // namespace

const char* DebugLevelText(int level) {
  switch (level) {
    case 1:
      return "Error";
    case 2:
      return "Warning";
    case 3:
      return "Trace";
    default:
      return "Off";
  }
}

std::string_view FileNameOfPath(std::string_view path) { return path_parts::FileName(path); }

void DebugLogLine::StampNow() {
  StampTime();
  StampCaller();
}

void DebugLogLine::StampTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const tm& local = LocalTimeOf(now.tv_sec);
  year = local.tm_year + 1900;
  month = local.tm_mon + 1;
  day = local.tm_mday;
  hour = local.tm_hour;
  minute = local.tm_min;
  second = local.tm_sec;
  millisecond = static_cast<int>(now.tv_nsec / 1000000);
}

void DebugLogLine::StampCaller() {
  const CallerIds& ids = CurrentIds();
  processId = ids.processId;
  threadId = ids.threadId;
}

std::size_t DebugLogLine::WriteTime(char* buffer) const {
  const bool usual = year >= 0 && year <= 9999 && month >= 0 && month <= 99 && day >= 0 && day <= 99 && hour >= 0 &&
                     hour <= 99 && minute >= 0 && minute <= 99 && second >= 0 && second <= 99 &&
                     millisecond >= 0 && millisecond <= 999;
  if (!usual) {
    const int length = std::snprintf(buffer, kTimeCapacity, "#%04d-%02d-%02d\t%02d:%02d:%02d.%03d\t", year, month,
                                     day, hour, minute, second, millisecond);
    return length > 0 ? std::min(static_cast<std::size_t>(length), kTimeCapacity - 1) : 0;
  }
  // By hand: this runs for every line, and printf was a quarter of a line's cost.
  char* at = buffer;
  *at++ = '#';
  at = PutDigits(at, year, 4);
  *at++ = '-';
  at = PutDigits(at, month, 2);
  *at++ = '-';
  at = PutDigits(at, day, 2);
  *at++ = '\t';
  at = PutDigits(at, hour, 2);
  *at++ = ':';
  at = PutDigits(at, minute, 2);
  *at++ = ':';
  at = PutDigits(at, second, 2);
  *at++ = '.';
  at = PutDigits(at, millisecond, 3);
  *at++ = '\t';
  return static_cast<std::size_t>(at - buffer);
}

void DebugLogLine::AppendAfterTime(std::string& text) const {
  const std::string_view file = FileNameOfPath(sourcePath != nullptr ? sourcePath : "");
  const std::string_view moduleText = module != nullptr ? module : "";
  const std::string_view functionText = function != nullptr ? function : "";
  const std::string_view levelText = DebugLevelText(level);
  // Built by hand rather than through one printf: the message may hold any bytes.
  const DecimalText processText(processId);
  const DecimalText threadText(threadId);
  const DecimalText lineText(line);
  const std::string_view parts[] = {processText.view(), "~", threadText.view(), "\t", moduleText, "\t", levelText,
                                    "\t", file, "\t", lineText.view(), "\t", functionText, "\t", message, "##\r\n"};
  std::size_t length = 0;
  for (const std::string_view part : parts) {
    length += part.size();
  }
  // Sized once and filled, as this runs for every line.
  const std::size_t start = text.size();
  text.resize(start + length);
  char* at = text.data() + start;
  for (const std::string_view part : parts) {
    at = std::copy(part.begin(), part.end(), at);
  }
}

std::string DebugLogLine::Format() const {
  char time[kTimeCapacity];
  std::string text(time, WriteTime(time));
  AppendAfterTime(text);
  return text;
}
