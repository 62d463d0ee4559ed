/*
 * A stoppable thread pumps the trace device into the trace writer. Each pass waits up to a
 * millisecond on the stop event, then makes one read that does not block. The loop ends on the
 * stop event or on a real read error, and the device-open flag follows the device's state for
 * other threads.
 */
#include "CWin7TraceReader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "DeviceLog.h"
#include "MbnDevice/CTraceWriter.h"
#include "platform/error/last_error.h"
#include "platform/fs/paths.h"
#include "platform/sync/wait.h"

namespace {

constexpr std::size_t kDeviceReadBytes = 4096;
constexpr DWORD kStopPollMs = 1;

}  // namespace

std::filesystem::path CWin7TraceReader::DevicePath() { return platform::fs::RootFolder() / "dev" / "WINMBIMT"; }

CWin7TraceReader::CWin7TraceReader() : CThread(0) {}

// Stops the thread here because Run uses this class's members, which are gone by the time the base
// destructor runs.
CWin7TraceReader::~CWin7TraceReader() { StopThread(); }

void CWin7TraceReader::Run() {
  // The device is read without blocking, so the stop event is seen within a millisecond
  // whether or not the driver has data.
  const int device = ::open(DevicePath().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (device < 0) {
    const DWORD error = platform::error::FromErrno(errno);
    MBN_LOG_ERROR("CreateFile WINMBIMT input failed: %d - %s", error, Parvell::GetWin32ErrorStr(error));
    return;
  }
  m_bDeviceOpen = true;
  unsigned char block[kDeviceReadBytes];
  for (;;) {
    const DWORD wait = platform::sync::WaitForSingleObject(GetStopEvent(), kStopPollMs);
    if (wait == WAIT_OBJECT_0) break;
    if (wait != WAIT_TIMEOUT) {
      const DWORD error = platform::error::GetLastError();
      MBN_LOG_ERROR("Wait Failed error %d - %s", error, Parvell::GetWin32ErrorStr(error));
      continue;
    }
    const ssize_t got = ::read(device, block, sizeof block);
    // A read of 0 bytes, EAGAIN and EINTR all mean nothing to pass on now; the loop goes back to
    // the wait.
    if (got > 0) {
      // Without a writer the block is read and dropped.
      if (m_pTraceWriter != nullptr) m_pTraceWriter->Write(block, static_cast<int>(got));
    } else if (got < 0 && errno != EAGAIN && errno != EINTR) {
      // errno is taken before the log call, which could change it.
      const DWORD error = platform::error::FromErrno(errno);
      m_bDeviceOpen = false;
      MBN_LOG_ERROR("ReadFile Failed error %d - %s", error, Parvell::GetWin32ErrorStr(error));
      break;
    }
  }
  m_bDeviceOpen = false;
  ::close(device);
}
