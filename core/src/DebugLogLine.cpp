#include "Mendrake/DebugLogLine.h"

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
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
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  year = local.tm_year + 1900;
  month = local.tm_mon + 1;
  day = local.tm_mday;
  hour = local.tm_hour;
  minute = local.tm_min;
  second = local.tm_sec;
  millisecond = static_cast<int>(now.tv_nsec / 1000000);
  const CallerIds& ids = CurrentIds();
  processId = ids.processId;
  threadId = ids.threadId;
}

std::string DebugLogLine::Format() const {
  // Built by hand rather than through one printf: the message may hold any bytes, and
  // this runs for every line of every program.
  char stamp[64];
  const int stampLength = std::snprintf(stamp, sizeof stamp, "#%04d-%02d-%02d\t%02d:%02d:%02d.%03d\t%u~%u\t", year,
                                        month, day, hour, minute, second, millisecond, processId, threadId);
  const std::string_view file = FileNameOfPath(sourcePath != nullptr ? sourcePath : "");
  std::string text;
  text.reserve(static_cast<std::size_t>(stampLength) + message.size() + 128);
  text.append(stamp, static_cast<std::size_t>(stampLength > 0 ? stampLength : 0));
  text.append(module != nullptr ? module : "");
  text.push_back('\t');
  text.append(DebugLevelText(level));
  text.push_back('\t');
  text.append(file);
  text.push_back('\t');
  text.append(std::to_string(line));
  text.push_back('\t');
  text.append(function != nullptr ? function : "");
  text.push_back('\t');
  text.append(message);
  text.append("##\r\n");
  return text;
}
