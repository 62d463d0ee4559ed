// The trace driver device's reader (Windows 7): a thread that moves what the device gives, in
// blocks of up to 4096 bytes, to the trace writer until it is stopped.
#pragma once

#include <atomic>
#include <filesystem>

#include "Mendrake/CThread.h"

class CTraceWriter;

class CWin7TraceReader : public CThread {
 public:
  // "\\.\WINMBIMT": the device under the stand-in root's dev folder.
  static std::filesystem::path DevicePath();

  CWin7TraceReader();
  ~CWin7TraceReader() override;

  void SetTraceWriter(CTraceWriter* writer) { m_pTraceWriter = writer; }
  bool IsDeviceOpen() const { return m_bDeviceOpen; }

 protected:
  void Run() override;

 private:
  CTraceWriter* m_pTraceWriter = nullptr;
  std::atomic<bool> m_bDeviceOpen{false};
};
