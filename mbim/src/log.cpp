/*
 * Formats messages as UTF-16, converts them to UTF-8 and writes them to standard output and, when
 * one is open, to the log file. The level is tested before any formatting, and the lock is taken
 * only once the text is ready, so threads queue for the output alone. ReportCommandResult builds
 * on this to turn an HRESULT into the 1 or 0 that exports return.
 */
#include "mbim/src/log.h"

#include <sys/time.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>

#include "mbim/src/library_state.h"
#include "platform/fs/output_file.h"
#include "platform/fs/paths.h"
#include "platform/text/codec.h"
#include "platform/text/format.h"

namespace tarnwell {
namespace {

constexpr std::size_t kMessageUnits = 1024;

// Keeps the console and the file line-whole when handlers log on platform threads.
std::mutex& LogLock() {
  static std::mutex lock;
  return lock;
}

FILE*& LogFile() {
  static FILE* file = nullptr;
  return file;
}

// The caller must hold LogLock, which also guards the file pointer. Each write is flushed, so the
// text has left the stdio buffers even if the process ends abruptly.
void Write(const std::u16string& text) {
  const std::string utf8 = platform::text::Utf16ToUtf8(text);
  std::fputs(utf8.c_str(), stdout);
  std::fflush(stdout);
  if (FILE* file = LogFile()) {
    std::fputs(utf8.c_str(), file);
    std::fflush(file);
  }
}

std::u16string LocalTimestamp() {
  timeval now{};
  gettimeofday(&now, nullptr);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  // tm_mon counts from 0 and tm_year from 1900, hence the additions; 123456 microseconds become
  // 123 milliseconds.
  return FormatTimestamp(local.tm_mday, local.tm_mon + 1, local.tm_year + 1900, local.tm_hour, local.tm_min,
                         local.tm_sec, static_cast<int>(now.tv_usec / 1000));
}

}  // namespace

std::u16string FormatTimestamp(int day, int month, int year, int hour, int minute, int second, int millisecond) {
  return platform::text::Format(u"%02d-%02d-%04d %02d:%02d:%02d:%03d ", day, month, year, hour, minute, second,
                                millisecond);
}

int LogMessage(int level, bool withTimestamp, const char16_t* format, ...) {
  if (level < State().debugLevel.load()) return -1;
  va_list args;
  va_start(args, format);
  std::u16string message = platform::text::VFormat(format, args);
  va_end(args);
  // Keeps at most 1023 UTF-16 units; the time stamp is written separately and does not count.
  if (message.size() > kMessageUnits - 1) message.resize(kMessageUnits - 1);
  std::lock_guard guard(LogLock());
  // Stamp and message are two writes under one lock, so no other thread's line can come between
  // them.
  if (withTimestamp) Write(LocalTimestamp());
  Write(message);
  return 0;
}

// The bytes 0A and FF give "0A FF " followed by `end`, which must be terminated text and not null.
void LogHex(const BYTE* bytes, std::size_t count, const char16_t* end) {
  if (kTrace < State().debugLevel.load()) return;
  std::u16string line;
  for (std::size_t i = 0; i < count; ++i) line += platform::text::Format(u"%02X ", bytes[i]);
  line += end;
  std::lock_guard guard(LogLock());
  Write(line);
}

int ReportCommandResult(HRESULT result, const char16_t* commandName) {
  // Other success codes count as failures here: S_FALSE is logged as error 0x1 and becomes the
  // last error.
  if (result == S_OK) {
    LogMessage(kTrace, false, u"Tarnwell Command \"%s\" completed successfully.\n", commandName);
    return 1;
  }
  // Logged as trace, so at the initial debug level of 2 a bad parameter prints nothing, yet it is
  // still kept as the last error below.
  if (result == E_INVALIDARG) {
    LogMessage(kTrace, false, u"Tarnwell The parameter for \"%s\" is not correct.\n", commandName);
    LogMessage(kTrace, false, u"Tarnwell Please use \"help %s\" to check the usage of the command.\n", commandName);
  } else {
    LogMessage(kError, false, u"Tarnwell Got error 0x%x  for command \"%s\"\n", result, commandName);
  }
  SetLastMbimError(result);
  return 0;
}

bool OpenLogFile(const char16_t* path) {
  if (path == nullptr) return false;
  const std::filesystem::path where = platform::fs::ToNativePath(path);
  std::lock_guard guard(LogLock());
  // The old file is closed before the new one is tried; if that fails, no file is open and output
  // goes to the console alone.
  if (LogFile() != nullptr) std::fclose(LogFile());
  // A folder the user names, which may be shared: never through a link nor into a FIFO.
  LogFile() = platform::fs::CreateOutputFile(where, platform::fs::OutputAccess::kAppend);
  return LogFile() != nullptr;
}

void CloseLogFile() {
  std::lock_guard guard(LogLock());
  if (LogFile() != nullptr) {
    std::fflush(LogFile());
    std::fclose(LogFile());
    LogFile() = nullptr;
  }
}

}  // namespace tarnwell
