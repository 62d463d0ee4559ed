// The worker thread of a running trace: opens the trace file, has the current device write its
// trace into it, and stops the device trace before it lets the file go. The blocks themselves
// (writing, splitting, size reports) are the trace file sink's. One per process while a trace
// runs; the trace dispatcher creates, starts and deletes it.
#pragma once

#include <memory>

#include "Mendrake/CTString.h"
#include "Mendrake/CThread.h"
#include "TraceFileSink.h"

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

  CTString m_fileName;
  int m_traceFormat = -1;
  // Shared with the blocks under way: a block holds it while it is handled.
  std::shared_ptr<TraceFileSink> m_sink;
  // Set when the device trace was started and the device did not confirm its stop: the device
  // library may still hold the writer, so the sink (writer and file) must outlive this logger.
  bool m_deviceStopUnconfirmed = false;
};
