#include "Mendrake/CDebugLogger.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "Mendrake/CMutex.h"
#include "Mendrake/Parvell.h"
#include "PathParts.h"
#include "platform/fs/file.h"
#include "platform/fs/paths.h"
#include "platform/sync/wait.h"

namespace {

// Holds the process's log lock for one operation, waiting without limit.
class LogLockScope {
 public:
  LogLockScope() : m_lock(Parvell::DebugLogLock()) { m_lock.Lock(INFINITE); }
  ~LogLockScope() { m_lock.Unlock(); }
  LogLockScope(const LogLockScope&) = delete;
  LogLockScope& operator=(const LogLockScope&) = delete;

 private:
  CMutex& m_lock;
};

}  // namespace

CDebugLogger::CDebugLogger(std::string fileName, int sizeLimit)
    : m_fileName(std::move(fileName)), m_sizeLimit(sizeLimit) {}

CDebugLogger::~CDebugLogger() {
  {
    LogLockScope lock;
    m_file.Close();
  }
  // Outside the lock: the files moved aside are flushed without holding up other loggers.
  m_closer.Drain();
}

void CDebugLogger::SetLogFileName(const char* path) {
  const std::string given = path != nullptr ? path : "";
  LogLockScope lock;
  const std::string folder = path_parts::DriveAndFolder(given);
  m_fileName = folder + Parvell::GetProgramName() + std::string(path_parts::FileName(given));
  if (!folder.empty()) {
    // One level only, as the callers make the levels above it.
    std::error_code ignored;
    std::filesystem::create_directory(platform::fs::ToNativePath(folder), ignored);
  }
  m_file.Close();
}

void CDebugLogger::WriteLine(std::string line) {
  LogLockScope lock;
  WriteLocked(line);
}

void CDebugLogger::WriteLocked(std::string_view line) {
  if (!m_file.IsFileOpen()) {
    if (m_file.Open(m_fileName, true) != 0) {
      return;
    }
    m_size = 0;  // opened emptied
  }
  DWORD written = 0;
  m_file.Write(line.data(), static_cast<DWORD>(line.size()), written);
  // The file is shared for reading only, so nobody else writes it: its size is what was
  // written, and no size call is needed per line.
  m_size += written;
  RotateWhenPastLimit();
}

void CDebugLogger::RotateWhenPastLimit() {
  if (m_sizeLimit >= 0 && m_size <= static_cast<std::uint64_t>(m_sizeLimit)) {
    return;
  }
  // The full file is flushed and the old backup freed after the move, off this thread: the data
  // is in the system's cache once written, so nothing is lost meanwhile if the process ends.
  const HANDLE movedAside = m_file.Detach();
  HANDLE replacedBackup = nullptr;
  platform::fs::MoveFileKeepingReplaced(m_fileName, BackupNameOf(m_fileName), &replacedBackup);
  Retire(movedAside, true);
  Retire(replacedBackup, false);
  // A failure leaves the file closed; the next line tries again.
  m_file.Open(m_fileName, true);
  m_size = 0;
}

void CDebugLogger::Retire(HANDLE file, bool flush) {
  if (file != nullptr && !m_closer.HandOver(file, flush)) {
    platform::fs::BackgroundCloser::FlushAndClose(file, flush);
  }
}

void CDebugLogger::SetSizeLimit(int bytes) {
  LogLockScope lock;
  m_sizeLimit = bytes;
}

int CDebugLogger::GetSizeLimit() const {
  LogLockScope lock;
  return m_sizeLimit;
}

std::string CDebugLogger::GetLogFileName() const {
  LogLockScope lock;
  return m_fileName;
}

std::string CDebugLogger::BackupNameOf(const std::string& logFileName) {
  return path_parts::DriveAndFolder(logFileName) + std::string(path_parts::BaseName(logFileName)) + "Backup.log";
}
