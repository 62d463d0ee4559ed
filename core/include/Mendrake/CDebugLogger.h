// The debug log's file writer: one per process, shared by every caller of Parvell::OutputDebug.
//
// The file is emptied when the first line is written to it, and moved to its backup name
// ("<name>Backup.log" beside it) when it grows past the size limit; the line that crosses the
// limit is the last one of the old file. Failures to open, write, size or move the file lose
// the line silently: logging must never stop the caller.
//
// A file moved aside is flushed and closed by a thread of the logger, and the backup it replaces
// freed there, so that the lines waiting for the lock do not wait for the disk; the destructor
// returns once both are done.
//
// Every operation holds the process's log lock (Parvell::DebugLogLock), so the process-wide
// logger and a test's own logger behave alike.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Mendrake/CFileIo.h"
#include "Mendrake/Mendrake_export.h"
#include "platform/fs/background_closer.h"

class MENDRAKE_EXPORT CDebugLogger {
 public:
  static constexpr int kDefaultSizeLimit = 20480;
  static constexpr const char* kDefaultFileName = "DebugLogger.log";

  explicit CDebugLogger(std::string fileName = kDefaultFileName, int sizeLimit = kDefaultSizeLimit);
  CDebugLogger(const CDebugLogger&) = delete;
  CDebugLogger& operator=(const CDebugLogger&) = delete;
  virtual ~CDebugLogger();

  // The log becomes <folder of path>\<program name><file name of path>; the last folder is
  // made when missing; an open file is closed, so the next line starts the new file.
  void SetLogFileName(const char* path);
  // Appends the line and moves the file aside once it is past the size limit.
  void WriteLine(std::string line);

  void SetSizeLimit(int bytes);
  int GetSizeLimit() const;
  std::string GetLogFileName() const;

  // "<drive and folder><file name without extension>Backup.log".
  static std::string BackupNameOf(const std::string& logFileName);

 private:
  // Parvell::OutputDebug already holds the log lock when it writes its line.
  friend class Parvell;

  // WriteLine's work, for a caller that holds the log lock.
  void WriteLocked(std::string_view line);
  void RotateWhenPastLimit();
  // Flushed when asked, and closed: by the closer when it has room, else here.
  void Retire(HANDLE file, bool flush);

  CFileIo m_file;
  std::string m_fileName;
  int m_sizeLimit;
  std::uint64_t m_size = 0;  // of the open file
  // Files moved aside wait for the disk here rather than under the log lock.
  platform::fs::BackgroundCloser m_closer;
};
