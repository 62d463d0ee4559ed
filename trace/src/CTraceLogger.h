// The worker thread of a running trace: opens the trace file, has the current device write its
// trace into it through a CTraceWriter, splits the file into numbered parts past the configured
// size, and stops the device trace before it lets the writer go. One per process while a trace
// runs; the trace dispatcher creates, starts and deletes it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "MbnDevice/CTraceWriter.h"
#include "Mendrake/CFileIo.h"
#include "Mendrake/CTString.h"
#include "Mendrake/CThread.h"

class CTraceLogger : public CThread {
 public:
  static CTraceLogger* GetInstance();
  // Stops the thread (and with it the device trace), closes the file and removes it when
  // nothing was written.
  ~CTraceLogger() override;

  // The file to write instead of a new one in the trace folder (emptied when it exists).
  void SetFileName(const CTString& fileName) { m_fileName = fileName; }

 protected:
  void Run() override;

 private:
  CTraceLogger();

  bool CreateLogName();
  // The writer's size callback: it runs on the thread that delivered the block.
  static void OnTraceData(int size);
  void HandleTraceData(int size);
  void SplitIfNeeded();
  void SendFileSize(int size);
  // The first file error of this trace ends it with reason 5; later ones are only logged.
  void ReportFileError(const char* path, const char* reason);

  std::unique_ptr<CFileIo> m_file;
  CTString m_fileName;
  int m_traceFormat = -1;
  CTraceWriter m_writer;
  // Splits replace the file under the writer; blocks may come from more than one thread.
  std::mutex m_dataLock;
  std::uint32_t m_lastSize = 0;
  int m_unchangedBlocks = 0;
  bool m_fileErrorReported = false;
  bool m_splitFailed = false;
};
