/*
 * Drives one COM port for a session and keeps its line settings across opens. SerialOpen creates
 * the port and applies those settings; sends, reads and event waits pass through while it exists,
 * and SerialClose wakes a waiting thread and destroys it. Opening, closing and line changes are
 * serialised by the lock, while transfers and event calls run without it. To receive, a wait is
 * armed with WaitCommEvent, collected with one of the two checking calls, and followed by a read.
 * Calls that catch an exception store a serial error and return 0.
 */
#include "serial/ph_layer.h"

#include <cstdio>
#include <exception>

#include "platform/error/last_error.h"
#include "trace/trace.h"
#include "zul/critical_section_guard.h"
#include "zul/zul.h"

namespace {

constexpr DWORD kPurgeAll = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;
constexpr std::int32_t kHighestSerialError = 11;

// Indexed by the SerialError value, so the order has to follow that enum: 5 gives "Write failed".
const char* const kSerialErrorTexts[] = {
    "No errors",
    "Unknown error",
    "Timeout while receiving",
    "Response from target is not valid",
    "Failed opening port",
    "Write failed",
    "Exception caught",
    "Dummy function called. No effect",
    "Read interval elapsed",
    "Port not opened. Operation requires a port to be already open",
    "Port already closed",
};

}  // namespace

// Every refusal is traced before the failure is returned.
void C_PH_LAYER::Refuse(const char* operation, std::int32_t code) {
  SetSerialError(code);
  KALVEX_trace(KALVEX_TRACE_ERROR, "phy_conf", "%s, %s", operation, SerialErrorText(serial_error));
}

const char* SerialErrorText(std::int32_t code) {
  // Negative codes and those past the table share the text of entry 1.
  if (code < 0 || code >= static_cast<std::int32_t>(std::size(kSerialErrorTexts))) return kSerialErrorTexts[1];
  return kSerialErrorTexts[code];
}

C_PH_LAYER::C_PH_LAYER(std::int32_t sessionIndex) : session_index(sessionIndex) { ZulOsCriticalSectionCreate(&lock); }

C_PH_LAYER::~C_PH_LAYER() {
  port.reset();
  ZulOsCriticalSectionDelete(&lock);
}

void C_PH_LAYER::SetSerialError(std::int32_t code) { serial_error = code > kHighestSerialError ? 1 : code; }

// The remembered RTS and DTR levels, no handshakes, no XON/XOFF.
int C_PH_LAYER::ApplyLines() {
  // No handshake flag is passed, so a line that is not switched off is held on. The defaults,
  // rts_on 1 and dtr_on 0, pass kFlowDtrOff alone. The caller must have made sure that a port
  // exists.
  const DWORD flags = (dtr_on == 0 ? kFlowDtrOff : 0) + (rts_on == 0 ? kFlowRtsOff : 0);
  return port->SetFlowControl(flags, 100, 100, 17, 19);
}

int C_PH_LAYER::SerialOpen(int portNumber) {
  try {
    const ZulCriticalSectionGuard guard(&lock);
    // An open port is left alone and answered with 0, without a stored error; it has to be closed
    // before another can be opened.
    if (port != nullptr) return 0;
    char name[32];
    // Windows needs the device prefix for port numbers above 9.
    std::snprintf(name, sizeof name, "\\\\.\\COM%d", portNumber);
    port = std::make_unique<CSerialPort>(name);
    if (port->IsOpen()) {
      ApplyLines();
      port->SetBaudRate(baud_rate);
      // Replaces the one-second write limit set by the port's constructor; with zeros a transfer
      // has no total limit.
      port->SetWriteTimeouts(0, 0);
      port->SetReadTimeouts(0, 0, 0);
      port->SetParityDataStop(NOPARITY, 8, ONESTOPBIT);
      // Each setting call clears last_error first, so this judges the data format set last; a
      // device that refuses the line levels can still be opened.
      if (port->last_error == 0) return 1;
    }
    // Read before CloseLocked destroys the port. Dropping the failed port also lets a later
    // SerialOpen try again instead of stopping at the check above.
    const DWORD error = port->last_error;
    CloseLocked();
    Refuse("SerialOpen", SERIAL_OPEN_FAILED);
    KALVEX_trace(KALVEX_TRACE_ERROR, "phy_conf", "SerialOpen, %s: system error %u", name, static_cast<unsigned>(error));
    return 0;
  } catch (const std::exception&) {
    SetSerialError(SERIAL_EXCEPTION);
    return 0;
  }
}

// Expects the lock to be held. Without a port the result is still 1, though SERIAL_PORT_NOT_OPEN
// is stored.
int C_PH_LAYER::CloseLocked() {
  if (port == nullptr) {
    SetSerialError(SERIAL_PORT_NOT_OPEN);
    return 1;
  }
  // Stays 1 while waiters are released and the port is destroyed.
  closing = 1;
  port->SetWaitEvent();  // releases a receive thread blocked on the port's events
  port.reset();
  closing = 0;
  return 1;
}

int C_PH_LAYER::SerialClose() {
  try {
    const ZulCriticalSectionGuard guard(&lock);
    return CloseLocked();
  } catch (const std::exception&) {
    SetSerialError(SERIAL_EXCEPTION);
    return 0;
  }
}

int C_PH_LAYER::SetRTS(std::uint32_t value) {
  try {
    const ZulCriticalSectionGuard guard(&lock);
    if (port == nullptr) {
      Refuse("SetRTS", SERIAL_PORT_NOT_OPEN);
      return 0;
    }
    // The stored flag has the opposite sense of the argument: 0 stores 1, and any other value
    // stores 0. Without a port the flag keeps its old value.
    rts_on = value == 0 ? 1 : 0;
    // A device without modem lines refuses the level; the setting is kept for the next open.
    ApplyLines();
    return 1;
  } catch (const std::exception&) {
    SetSerialError(SERIAL_EXCEPTION);
    return 0;
  }
}

int C_PH_LAYER::SetDTR(std::uint32_t value) {
  try {
    const ZulCriticalSectionGuard guard(&lock);
    if (port == nullptr) {
      Refuse("SetDTR", SERIAL_PORT_NOT_OPEN);
      return 0;
    }
    dtr_on = value == 0 ? 1 : 0;
    // Writes both lines from the stored levels, so RTS stays as it was last set.
    ApplyLines();
    return 1;
  } catch (const std::exception&) {
    SetSerialError(SERIAL_EXCEPTION);
    return 0;
  }
}

int C_PH_LAYER::SetBaudrate(std::uint32_t rate) {
  try {
    const ZulCriticalSectionGuard guard(&lock);
    if (port == nullptr) {
      Refuse("SetBaudrate", SERIAL_PORT_NOT_OPEN);
      return 0;
    }
    // Stored before the port is asked, so the next open uses this rate even if the port refuses it
    // now; a refusal does not change the result.
    baud_rate = rate;
    port->SetBaudRate(rate);
    return 1;
  } catch (const std::exception&) {
    SetSerialError(SERIAL_EXCEPTION);
    return 0;
  }
}

// A send on the open port: without a port serial error 9, anything thrown error 6, and 0 for both.
template <typename Body>
int C_PH_LAYER::OnOpenPort(Body&& body) {
  try {
    // The lock is not taken here, so the port must not be closed by another thread while `body`
    // runs.
    if (port == nullptr) {
      Refuse("SendData", SERIAL_PORT_NOT_OPEN);
      return 0;
    }
    return body();
  } catch (const std::exception&) {
    SetSerialError(SERIAL_EXCEPTION);
    return 0;
  }
}

int C_PH_LAYER::SendData(std::uint32_t length, const void* data) {
  return OnOpenPort([&] {
    // Drops unread received bytes along with queued output; an answer still wanted must be read
    // before the next send.
    port->PurgeComm(kPurgeAll);
    if (port->WriteCommBlock(data, length) >= length) return 1;
    Refuse("SendData", SERIAL_WRITE_FAILED);
    return 0;
  });
}

int C_PH_LAYER::StartSend(std::uint32_t length, const void* data) {
  return OnOpenPort([&] {
    port->PurgeComm(kPurgeAll);
    DWORD done = 0;
    const int started = port->StartWrite(data, length, &done);
    // A pending write passes without a length check because its count is known only in FinishSend.
    // One that ended at once must be complete: 8 of 10 bytes is a failure.
    if (started == 2 || (started == 1 && done >= length)) return started;
    Refuse("SendData", SERIAL_WRITE_FAILED);
    return 0;
  });
}

int C_PH_LAYER::FinishSend(std::uint32_t length) {
  // No purge at this point, as it would abort the write that StartSend left pending.
  return OnOpenPort([&] {
    if (port->FinishWrite() >= length) return 1;
    Refuse("SendData", SERIAL_WRITE_FAILED);
    return 0;
  });
}

std::uint32_t C_PH_LAYER::ReadCommBlock(void* buffer, std::uint32_t length) {
  try {
    if (port == nullptr) {
      Refuse("ReadCommBlock", SERIAL_PORT_NOT_OPEN);
      return 0;
    }
    // The 0 limits the read to bytes already queued, so a result of 0 need not be an error.
    return port->ReadCommBlock(buffer, length, 0);
  } catch (const std::exception&) {
    SetSerialError(SERIAL_EXCEPTION);
    return 0;
  }
}

int C_PH_LAYER::WaitCommEvent() {
  try {
    return port != nullptr ? port->WaitCommEvent() : 0;
  } catch (const std::exception&) {
    SetSerialError(SERIAL_EXCEPTION);
    return 0;
  }
}

std::uint32_t C_PH_LAYER::CheckForCommEvent(int wait) {
  try {
    return port != nullptr ? port->CheckForCommEvent(wait) : 0;
  } catch (const std::exception&) {
    SetSerialError(SERIAL_EXCEPTION);
    return 0;
  }
}

std::uint32_t C_PH_LAYER::AwaitCommEvent(std::uint32_t milliseconds, bool& timedOut) {
  timedOut = false;
  try {
    if (port == nullptr) return 0;
    // Without this, a time-out left by an earlier wait could be taken for one of this call.
    port->last_error = 0;
    const std::uint32_t events = port->AwaitCommEvent(milliseconds);
    // After a time-out the wait is still armed, and the caller can await it again without another
    // WaitCommEvent.
    timedOut = events == 0 && port->last_error == ERROR_WAIT_TIMEOUT;
    return events;
  } catch (const std::exception&) {
    SetSerialError(SERIAL_EXCEPTION);
    return 0;
  }
}

void C_PH_LAYER::SetWaitEvent() {
  if (port != nullptr) port->SetWaitEvent();
}
