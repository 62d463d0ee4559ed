// The comm state, time-outs, queue sizes and event mask of a port.
#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>

#include "platform/error/last_error.h"
#include "platform/serial/line_settings.h"
#include "platform/serial/operations.h"
#include "platform/serial/outcome.h"
#include "platform/serial/port_object.h"
#include "platform/serial/serial.h"

namespace platform::serial {
namespace {

// The DTR and RTS levels the DCB asks for. A device without modem lines (a pty) has nothing
// to set; the state is kept all the same, as a driver without the lines would.
void ApplyLineLevels(int descriptor, const DCB& dcb) {
  const int saved = errno;
  if (dcb.fDtrControl != DTR_CONTROL_DISABLE) {
    SetModemLine(descriptor, TIOCM_DTR, true);
  } else {
    SetModemLine(descriptor, TIOCM_DTR, false);
  }
  if (dcb.fRtsControl == RTS_CONTROL_DISABLE) {
    SetModemLine(descriptor, TIOCM_RTS, false);
  } else if (dcb.fRtsControl != RTS_CONTROL_HANDSHAKE) {
    SetModemLine(descriptor, TIOCM_RTS, true);
  }
  errno = saved;
}

}  // namespace

bool GetCommState(HANDLE handle, DCB* dcb) {
  PortObject* port = AsPort(handle);
  if (port == nullptr) return false;
  if (dcb == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard lock(port->mutex);
  *dcb = port->dcb;
  dcb->DCBlength = sizeof(DCB);
  return Succeed();
}

bool SetCommState(HANDLE handle, const DCB* dcb) {
  PortObject* port = AsPort(handle);
  if (port == nullptr) return false;
  if (dcb == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard lock(port->mutex);
  termios settings{};
  if (::tcgetattr(port->descriptor(), &settings) != 0) return Fail(error::FromErrno(errno));
  if (!ApplyDcbToTermios(*dcb, &settings)) return Fail(ERROR_INVALID_PARAMETER);
  if (::tcsetattr(port->descriptor(), TCSANOW, &settings) != 0) return Fail(error::FromErrno(errno));
  ApplyLineLevels(port->descriptor(), *dcb);
  port->dcb = *dcb;
  port->dcb.DCBlength = sizeof(DCB);
  return Succeed();
}

bool GetCommTimeouts(HANDLE handle, COMMTIMEOUTS* timeouts) {
  PortObject* port = AsPort(handle);
  if (port == nullptr) return false;
  if (timeouts == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard lock(port->mutex);
  *timeouts = port->timeouts;
  return Succeed();
}

bool SetCommTimeouts(HANDLE handle, const COMMTIMEOUTS* timeouts) {
  PortObject* port = AsPort(handle);
  if (port == nullptr) return false;
  if (timeouts == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  // Windows refuses the one combination that has no meaning: both read values MAXDWORD
  // with a constant of MAXDWORD.
  if (timeouts->ReadIntervalTimeout == MAXDWORD && timeouts->ReadTotalTimeoutMultiplier == MAXDWORD &&
      timeouts->ReadTotalTimeoutConstant == MAXDWORD) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  std::lock_guard lock(port->mutex);
  port->timeouts = *timeouts;
  return Succeed();
}

bool SetupComm(HANDLE handle, DWORD inQueue, DWORD outQueue) {
  PortObject* port = AsPort(handle);
  if (port == nullptr) return false;
  if (inQueue == 0 || outQueue == 0) return Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard lock(port->mutex);
  port->inQueueSize = inQueue;
  port->outQueueSize = outQueue;
  return Succeed();
}

bool SetCommMask(HANDLE handle, DWORD eventMask) {
  PortObject* port = AsPort(handle);
  if (port == nullptr) return false;
  {
    std::lock_guard lock(port->mutex);
    port->eventMask = eventMask;
    port->eventBaseline = ReadLineCounters(*port);
    // A pending wait ends with no event, as on Windows.
    if (port->pendingWait) {
      Operation waiting = *port->pendingWait;
      port->pendingWait.reset();
      *waiting.eventMaskOut = 0;
      Complete(*port, waiting, ERROR_SUCCESS);
    }
  }
  port->Wake();
  return Succeed();
}

bool GetCommMask(HANDLE handle, DWORD* eventMask) {
  PortObject* port = AsPort(handle);
  if (port == nullptr) return false;
  if (eventMask == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard lock(port->mutex);
  *eventMask = port->eventMask;
  return Succeed();
}

}  // namespace platform::serial
