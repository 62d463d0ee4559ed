// Line status and control: errors and queues, modem lines, breaks, draining.
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/error/last_error.h"
#include "platform/serial/line_settings.h"
#include "platform/serial/operations.h"
#include "platform/serial/port_object.h"
#include "platform/serial/serial.h"

namespace platform::serial {
namespace {

bool Fail(DWORD code) {
  error::SetLastError(code);
  return false;
}

// Call this directly after the failed system call, before anything else can overwrite errno.
bool FailFromErrno() { return Fail(error::FromErrno(errno)); }

bool Succeed() {
  error::SetLastError(ERROR_SUCCESS);
  return true;
}

// A device without the line (a pty) answers ENOTTY or EINVAL; the driver on Windows would
// refuse such a request as an invalid function.
bool FailLineRequest() { return Fail(errno == EINVAL || errno == ENOTTY ? ERROR_INVALID_FUNCTION : error::FromErrno(errno)); }

// The counters only ever get compared for inequality, so a wrapped counter still shows up. If
// frame went from 4 to 6, CE_FRAME is set once; the number of errors is not reported. Without two
// usable samples there is nothing to compare, and the answer is 0.
DWORD ErrorsSince(const LineCounters& was, const LineCounters& is) {
  if (!was.available || !is.available) return 0;
  DWORD errors = 0;
  if (is.values.buf_overrun != was.values.buf_overrun) errors |= CE_RXOVER;
  if (is.values.overrun != was.values.overrun) errors |= CE_OVERRUN;
  if (is.values.parity != was.values.parity) errors |= CE_RXPARITY;
  if (is.values.frame != was.values.frame) errors |= CE_FRAME;
  if (is.values.brk != was.values.brk) errors |= CE_BREAK;
  return errors;
}

}  // namespace

// Reports the errors counted since the previous call, or since the port was opened, and optionally
// the queue sizes. The mutex keeps the sampling and the baseline update together, so two callers
// cannot report the same change twice.
bool ClearCommError(HANDLE handle, DWORD* errors, COMSTAT* status) {
  PortObject* port = AsPort(handle);
  if (port == nullptr) return false;
  std::lock_guard lock(port->mutex);
  const LineCounters now = ReadLineCounters(*port);
  if (errors != nullptr) *errors = ErrorsSince(port->errorBaseline, now);
  // This moves even when the caller passed no error pointer, so such a call discards the errors.
  // The comm-event waits compare against eventBaseline instead and still see them.
  port->errorBaseline = now;
  if (status != nullptr) {
    *status = COMSTAT{};
    int queued = 0;
    if (::ioctl(port->descriptor(), FIONREAD, &queued) != 0) return FailFromErrno();
    status->cbInQue = static_cast<DWORD>(queued);
    int outgoing = 0;
    // The outgoing count is optional: if the device cannot tell, cbOutQue stays 0 and the call
    // still succeeds, unlike the input count above.
    if (::ioctl(port->descriptor(), TIOCOUTQ, &outgoing) == 0) status->cbOutQue = static_cast<DWORD>(outgoing);
  }
  return Succeed();
}

// Each case makes one system call and only notes whether it worked, so errno is still that call's
// when FailLineRequest reads it. An unknown function returns from the switch because no system
// call has set errno.
bool EscapeCommFunction(HANDLE handle, DWORD function) {
  PortObject* port = AsPort(handle);
  if (port == nullptr) return false;
  const int descriptor = port->descriptor();
  bool done = false;
  switch (function) {
    case SETXOFF: done = ::tcflow(descriptor, TCOOFF) == 0; break;
    case SETXON: done = ::tcflow(descriptor, TCOON) == 0; break;
    case SETRTS: done = SetModemLine(descriptor, TIOCM_RTS, true); break;
    case CLRRTS: done = SetModemLine(descriptor, TIOCM_RTS, false); break;
    case SETDTR: done = SetModemLine(descriptor, TIOCM_DTR, true); break;
    case CLRDTR: done = SetModemLine(descriptor, TIOCM_DTR, false); break;
    case SETBREAK: done = ::ioctl(descriptor, TIOCSBRK) == 0; break;
    case CLRBREAK: done = ::ioctl(descriptor, TIOCCBRK) == 0; break;
    default: return Fail(ERROR_INVALID_PARAMETER);
  }
  return done ? Succeed() : FailLineRequest();
}

bool SetCommBreak(HANDLE handle) { return EscapeCommFunction(handle, SETBREAK); }
bool ClearCommBreak(HANDLE handle) { return EscapeCommFunction(handle, CLRBREAK); }

bool GetCommModemStatus(HANDLE handle, DWORD* modemStatus) {
  PortObject* port = AsPort(handle);
  if (port == nullptr) return false;
  if (modemStatus == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  int lines = 0;
  // The result is written only after this succeeds, so a refused request leaves the caller's value
  // alone.
  if (::ioctl(port->descriptor(), TIOCMGET, &lines) != 0) return FailLineRequest();
  *modemStatus = ((lines & TIOCM_CTS) != 0 ? MS_CTS_ON : 0) | ((lines & TIOCM_DSR) != 0 ? MS_DSR_ON : 0) |
                 ((lines & TIOCM_RNG) != 0 ? MS_RING_ON : 0) | ((lines & TIOCM_CAR) != 0 ? MS_RLSD_ON : 0);
  return Succeed();
}

// Writes straight to the descriptor without taking the port's mutex or its write slot. The
// character therefore lands behind the bytes the tty already holds, not ahead of them.
bool TransmitCommChar(HANDLE handle, char character) {
  PortObject* port = AsPort(handle);
  if (port == nullptr) return false;
  for (;;) {
    const ssize_t put = ::write(port->descriptor(), &character, 1);
    if (put == 1) return Succeed();
    if (put < 0 && errno == EINTR) continue;
    // The output queue is full: Windows refuses while an earlier character still waits.
    if (put < 0 && errno == EAGAIN) return Fail(ERROR_BUSY);
    return FailFromErrno();
  }
}

bool FlushFileBuffers(HANDLE handle) {
  PortObject* port = AsPort(handle);
  if (port == nullptr) return false;
  // Blocks until the tty has sent what it was given; a signal only restarts the wait. Bytes of a
  // pending write operation that have not reached the tty yet are not waited for.
  while (::tcdrain(port->descriptor()) != 0) {
    if (errno != EINTR) return FailFromErrno();
  }
  return Succeed();
}

bool DeviceIoControl(HANDLE handle, DWORD ioControlCode, const void* inBuffer, DWORD inSize,
                     void* /*outBuffer*/, DWORD /*outSize*/, DWORD* bytesReturned, OVERLAPPED* /*overlapped*/) {
  PortObject* port = AsPort(handle);
  if (port == nullptr) return false;
  if (bytesReturned != nullptr) *bytesReturned = 0;
  if (ioControlCode != IOCTL_SERIAL_LSRMST_INSERT) return Fail(ERROR_INVALID_FUNCTION);
  if (inBuffer == nullptr || inSize < 1) return Fail(ERROR_INVALID_PARAMETER);
  // Only the first byte counts. Zero is accepted and changes nothing; any other value is refused
  // as not supported.
  if (*static_cast<const unsigned char*>(inBuffer) != 0) return Fail(ERROR_NOT_SUPPORTED);
  return Succeed();
}

}  // namespace platform::serial
