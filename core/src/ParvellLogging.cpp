#include <atomic>
#include <cstdarg>
#include <string>

#include "Mendrake/CDebugLogger.h"
#include "Mendrake/CMutex.h"
#include "Mendrake/DebugLogLine.h"
#include "Mendrake/Parvell.h"
#include "platform/sync/wait.h"
#include "platform/text/format.h"

namespace {

constexpr int kLoggingOn = 3;

std::atomic<int> g_loggingLevel{kLoggingOn};
std::atomic<int> g_sizeLimit{CDebugLogger::kDefaultSizeLimit};
// Guarded by the log lock. Made on the first line or naming, deleted at unload.
CDebugLogger* g_logger = nullptr;

class LockedLog {
 public:
  LockedLog() : m_lock(Parvell::DebugLogLock()) { m_lock.Lock(INFINITE); }
  ~LockedLog() { m_lock.Unlock(); }
  LockedLog(const LockedLog&) = delete;
  LockedLog& operator=(const LockedLog&) = delete;

  CDebugLogger& Logger() {
    if (g_logger == nullptr) {
      g_logger = new CDebugLogger(CDebugLogger::kDefaultFileName, g_sizeLimit.load());
    }
    return *g_logger;
  }

 private:
  CMutex& m_lock;
};

}  // namespace

CMutex& Parvell::DebugLogLock() {
  // Never destroyed: lines may still be written while the process exits.
  static CMutex* const lock = new CMutex();
  return *lock;
}

void Parvell::OutputDebug(int level, const char* module, const char* function, const char* file, int line,
                          const char* format, ...) {
  // Everything but the time is built before the lock is taken, so that threads only queue for
  // the write itself; the level is asked again under the lock, where it counts.
  if (g_loggingLevel.load() <= 0) {
    return;
  }
  thread_local std::string message;  // keeps its room from line to line
  message.clear();
  if (format != nullptr) {
    va_list args;
    va_start(args, format);
    if (!platform::text::TryVFormat(message, format, args)) {
      message.clear();
    }
    va_end(args);
  }
  DebugLogLine fields;
  fields.StampCaller();
  fields.module = module;
  fields.level = level;
  fields.sourcePath = file;
  fields.line = line;
  fields.function = function;
  fields.message = message;
  // The time goes in front once the lock is held, so that lines stay in the order of their times.
  thread_local std::string text;  // keeps its room too
  text.assign(DebugLogLine::kTimeWidth, '#');
  fields.AppendAfterTime(text);

  LockedLog log;
  if (g_loggingLevel.load() <= 0) {
    return;
  }
  fields.StampTime();
  char time[DebugLogLine::kTimeCapacity];
  text.replace(0, DebugLogLine::kTimeWidth, time, fields.WriteTime(time));
  log.Logger().WriteLocked(text);
}

void Parvell::TurnLoggingOn() { g_loggingLevel = kLoggingOn; }

void Parvell::TurnLoggingOff() { g_loggingLevel = 0; }

int Parvell::GetLoggingLevel() { return g_loggingLevel.load(); }

void Parvell::SetLoggingLevel(int level) { g_loggingLevel = level; }

void Parvell::SetDebugLoggerFileName(const char* path) {
  LockedLog log;
  log.Logger().SetLogFileName(path);
}

int Parvell::GetDebugLogSizeLimit() { return g_sizeLimit.load(); }

void Parvell::SetDebugLogSizeLimit(int bytes) {
  LockedLog log;
  g_sizeLimit = bytes;
  if (g_logger != nullptr) {
    g_logger->SetSizeLimit(bytes);
  }
}

std::string Parvell::GetDebugLogFileName() {
  LockedLog log;
  return g_logger != nullptr ? g_logger->GetLogFileName() : CDebugLogger::kDefaultFileName;
}

void Parvell::DeleteDebugLogger() {
  LockedLog log;
  delete g_logger;
  g_logger = nullptr;
}
