/*
 * Opens and configures the serial port and moves bytes through it with blocking calls. Open must
 * succeed before Configure, and both come before any transfer. ReadTimed builds its idle limit
 * from port reads whose wait SetReadWait adjusts before each one, and Drain uses it to empty the
 * line. Failures come back in the return values, with the system error where one is kept.
 */
#include "coredump/src/serial_link.h"

#include <chrono>

#include "platform/error/last_error.h"
#include "platform/fs/file.h"
#include "platform/kernel_object.h"
#include "platform/serial/serial.h"

namespace cadrelle {
namespace serial = platform::serial;
namespace {

using Clock = std::chrono::steady_clock;

DWORD MillisecondsSince(Clock::time_point start) {
  return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

}  // namespace

SerialLink::~SerialLink() {
  if (port_ != nullptr) platform::CloseHandle(port_);
}

bool SerialLink::Open(const std::string& portName, DWORD* error) {
  port_ = serial::CreateFile(portName, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, 0);
  if (port_ == nullptr) *error = platform::error::GetLastError();
  return port_ != nullptr;
}

bool SerialLink::Configure(DWORD baudRate) {
  // Starts from the port's current state, so settings not named here keep their values.
  DCB dcb{};
  if (!serial::GetCommState(port_, &dcb)) return false;
  dcb.BaudRate = baudRate;
  dcb.fBinary = 1;
  dcb.fParity = 0;
  dcb.fOutxCtsFlow = 0;
  dcb.fOutxDsrFlow = 0;
  dcb.fDtrControl = DTR_CONTROL_DISABLE;
  dcb.fDsrSensitivity = 0;
  dcb.fOutX = 0;
  dcb.fInX = 0;
  dcb.fRtsControl = RTS_CONTROL_DISABLE;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.XonLim = dcb.XoffLim = 0;
  dcb.XonChar = dcb.XoffChar = 0;
  if (!serial::SetCommState(port_, &dcb)) return false;
  return SetReadWait(0);
}

// Reads wait in the port for the first byte up to `waitMs` (0: return at once with what is
// queued), so an idle receiver sleeps instead of polling the line.
bool SerialLink::SetReadWait(DWORD waitMs) {
  // Skips the system call when the wait is unchanged. The cached value is updated only after
  // success, so a failed change is tried again.
  if (waitMs == currentWaitMs_) return true;
  COMMTIMEOUTS timeouts{MAXDWORD, waitMs == 0 ? 0 : MAXDWORD, waitMs, 0, 0};
  if (!serial::SetCommTimeouts(port_, &timeouts)) return false;
  currentWaitMs_ = waitMs;
  return true;
}

// The idle time restarts with each arrival. If 100 of 132 bytes come after 300 ms, the other 32
// get a fresh idleMs from then. Running out of time is not a failure: the count is just below
// `minimum`.
ReadOutcome SerialLink::ReadTimed(std::uint8_t* buffer, DWORD count, DWORD minimum, DWORD idleMs) {
  ReadOutcome outcome;
  const auto start = Clock::now();
  auto lastArrival = start;
  do {
    const DWORD idleSoFar = MillisecondsSince(lastArrival);
    const DWORD wait = idleSoFar >= idleMs ? 0 : idleMs - idleSoFar;
    DWORD got = 0;
    if (!SetReadWait(wait) || !serial::ReadFile(port_, buffer + outcome.count, count - outcome.count, &got, nullptr)) {
      outcome.failed = true;
      outcome.error = platform::error::GetLastError();
      return outcome;
    }
    if (got > 0) {
      outcome.count += got;
      lastArrival = Clock::now();
    } else if (wait == 0) {
      break;
    }
  } while (outcome.count < minimum && outcome.count < count);
  if (log_.enabled()) log_.Log(Format("Read %d bytes in %d ms \n", static_cast<int>(outcome.count),
                                      static_cast<int>(MillisecondsSince(start))));
  return outcome;
}

ReadOutcome SerialLink::Drain(DWORD idleMs, DWORD limitMs) {
  serial::FlushFileBuffers(port_);
  const auto start = Clock::now();
  std::uint8_t discard[200];
  // Takes what is queued without waiting, so a line that is already quiet costs no idle time.
  ReadOutcome outcome = ReadTimed(discard, sizeof discard, 0, 0);
  while (!outcome.failed && outcome.count > 0) {
    // Checked between reads, so a drain may outlast the limit by about one idle wait.
    if (MillisecondsSince(start) >= limitMs) {
      outcome.neverQuiet = true;
      break;
    }
    outcome = ReadTimed(discard, sizeof discard, 1, idleMs);
  }
  return outcome;
}

bool SerialLink::Write(std::span<const std::uint8_t> bytes) {
  DWORD written = 0;
  return serial::WriteFile(port_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

}  // namespace cadrelle
