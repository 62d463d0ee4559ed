/*
 * Wraps a serial port opened for overlapped use, with separate records for reading, writing and
 * event waits so that the three can be pending together. A transfer either ends at once or is
 * awaited, and a failed one clears the line error and yields 0 bytes. WaitCommEvent arms an event
 * wait, AwaitCommEvent collects it, and after a delivered event it has to be armed again. Line
 * settings are changed by fetching the current structure, altering some fields and writing it
 * back. These calls reset last_error first, so it describes the latest step and not a whole
 * sequence.
 */
#include "serial/serial_port.h"

#include <cstring>

#include "platform/error/last_error.h"
#include "platform/fs/file.h"
#include "platform/kernel_object.h"
#include "platform/sync/wait.h"

namespace ps = platform::serial;

namespace {

constexpr DWORD kPurgeAll = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;
// The events that complete a wait: a received character or a line error.
constexpr DWORD kEventMask = EV_RXCHAR | EV_ERR;

}  // namespace

CSerialPort::CSerialPort(const char* portName) {
  // Share mode 0 keeps the port exclusive; the overlapped flag lets a write and an event wait run
  // side by side.
  handle = ps::CreateFile(portName, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING,
                          FILE_FLAG_WRITE_THROUGH | FILE_FLAG_OVERLAPPED);
  if (handle == nullptr) {
    last_error = platform::error::GetLastError();
    return;
  }
  // Manual-reset events, initially unset: an auto-reset event could be consumed by one wait before
  // the result is fetched. Each record carries one operation at a time.
  read_ov.hEvent = platform::sync::CreateEvent(true, false);
  write_ov.hEvent = platform::sync::CreateEvent(true, false);
  wait_ov.hEvent = platform::sync::CreateEvent(true, false);
  if (read_ov.hEvent == nullptr || write_ov.hEvent == nullptr || wait_ov.hEvent == nullptr) {
    last_error = platform::error::GetLastError();
    return;
  }
  // The settings below only leave their error behind: the port stays open.
  SetBaudRate(CBR_19200);
  SetParityDataStop(NOPARITY, 8, ONESTOPBIT);
  // C_PH_LAYER replaces these handshakes with fixed line levels after opening.
  SetFlowControl(kFlowDsr | kFlowCts, 100, 100, 17, 19);
  SetBufferSizes(4096, 4096);
  SetReadTimeouts(MAXDWORD, 0, 0);  // a read returns at once with what is queued
  // A write gets 1000 ms in total, whatever its length.
  SetWriteTimeouts(0, 1000);
  LSRMST_INSERT(0);
  SetCommMask(kEventMask);
  PurgeComm(kPurgeAll);
}

CSerialPort::~CSerialPort() {
  if (handle == nullptr) return;
  // Aborts transfers still running before the handle goes away.
  PurgeComm(kPurgeAll);
  // The port first: closing it completes a pending event wait, which sets its record's event.
  platform::CloseHandle(handle);
  handle = nullptr;
  for (OVERLAPPED* overlapped : {&read_ov, &write_ov, &wait_ov}) {
    if (overlapped->hEvent != nullptr) platform::CloseHandle(overlapped->hEvent);
  }
}

// Has to follow the system call directly, before another call overwrites the thread's last error.
// Success leaves last_error as it is, which is why the wrappers zero it beforehand.
int CSerialPort::Record(bool succeeded) {
  if (!succeeded) last_error = platform::error::GetLastError();
  return succeeded ? 1 : 0;
}

// `started` true means that the call ended at once with `done` bytes. Otherwise ERROR_IO_PENDING
// means it is still running and is awaited; another error ends it with 0.
DWORD CSerialPort::FinishOverlapped(OVERLAPPED* overlapped, bool started, DWORD done) {
  if (started) return done;
  const DWORD error = platform::error::GetLastError();
  return error == ERROR_IO_PENDING ? AwaitOverlapped(overlapped) : TransferFailed(error);
}

DWORD CSerialPort::AwaitOverlapped(OVERLAPPED* overlapped) {
  DWORD done = 0;
  for (;;) {
    // The last argument makes this block until the transfer ends; an incomplete result goes round
    // again.
    if (ps::GetOverlappedResult(handle, overlapped, &done, true)) return done;
    const DWORD error = platform::error::GetLastError();
    if (error != ERROR_IO_INCOMPLETE) return TransferFailed(error);
  }
}

DWORD CSerialPort::TransferFailed(DWORD error) {
  last_error = error;
  DWORD errors = 0;
  // Calls the platform directly because the member ClearCommError would reset last_error and lose
  // the cause. Clearing lets transfers continue on a port that halted on a line error.
  ps::ClearCommError(handle, &errors, nullptr);
  return 0;
}

DWORD CSerialPort::ReadCommBlock(void* buffer, DWORD length, int waitAll) {
  if (handle == nullptr) return 0;
  COMSTAT status{};
  ClearCommError(&status, nullptr);
  // With waitAll 0 the request is cut to what is queued: 100 wanted with 12 queued reads 12, and
  // an empty queue returns without reading. Otherwise the full length is requested, and the call
  // may block for it.
  const DWORD count = waitAll != 0 ? length : (length < status.cbInQue ? length : status.cbInQue);
  if (count == 0) return 0;
  DWORD done = 0;
  const bool finished = ps::ReadFile(handle, buffer, count, &done, &read_ov);
  return FinishOverlapped(&read_ov, finished, done);
}

DWORD CSerialPort::WriteCommBlock(const void* buffer, DWORD length) {
  DWORD done = 0;
  // A write that ended at once or failed already has its count in `done`, 0 on failure, so just
  // the pending case waits.
  return StartWrite(buffer, length, &done) == 2 ? FinishWrite() : done;
}

// While the result is 2, the transfer still uses `buffer` and write_ov: the buffer must stay alive
// and no other write may start until FinishWrite returns.
int CSerialPort::StartWrite(const void* buffer, DWORD length, DWORD* done) {
  *done = 0;
  if (handle == nullptr) return 0;
  // A result of 1 does not promise the full length; callers compare `done` with what they asked
  // for.
  if (ps::WriteFile(handle, buffer, length, done, &write_ov)) return 1;
  const DWORD error = platform::error::GetLastError();
  if (error == ERROR_IO_PENDING) return 2;
  *done = TransferFailed(error);
  return 0;
}

DWORD CSerialPort::FinishWrite() { return handle != nullptr ? AwaitOverlapped(&write_ov) : 0; }

int CSerialPort::ProcessData(const void*, DWORD) { return 0; }

int CSerialPort::WaitCommEvent() {
  last_error = 0;
  // A member and not a local, since a pending wait fills it after this method has returned.
  event_mask = 0;
  if (ps::WaitCommEvent(handle, &event_mask, &wait_ov)) return 1;
  const DWORD error = platform::error::GetLastError();
  last_error = error;
  // Pending counts as armed: the result is 1 although last_error keeps ERROR_IO_PENDING.
  return error == ERROR_IO_PENDING ? 1 : 0;
}

// 0 polls; any other value waits without limit.
DWORD CSerialPort::CheckForCommEvent(int wait) { return AwaitCommEvent(wait != 0 ? INFINITE : 0); }

DWORD CSerialPort::AwaitCommEvent(DWORD milliseconds) {
  DWORD transferred = 0;
  // The mask is 0 when the wait was ended by setting the event mask again and not by an event. The
  // wait is not armed again on this path.
  if (ps::GetOverlappedResultEx(handle, &wait_ov, &transferred, milliseconds, false)) return event_mask;
  const DWORD error = platform::error::GetLastError();
  // A wait found pending leaves last_error alone, whereas an elapsed limit records
  // ERROR_WAIT_TIMEOUT, which C_PH_LAYER uses to tell a time-out from other empty results.
  if (error == ERROR_IO_INCOMPLETE) return 0;
  if (error == ERROR_WAIT_TIMEOUT) {
    last_error = error;
    return 0;
  }
  // The wait itself failed: the line error is cleared and a new wait armed, so the next check has
  // something to collect.
  DWORD errors = 0;
  ps::ClearCommError(handle, &errors, nullptr);
  WaitCommEvent();  // through the virtual slot, as a derived port would re-arm
  return 0;
}

int CSerialPort::SetFlowControl(DWORD flags, WORD xonLimit, WORD xoffLimit, char xonChar, char xoffChar) {
  DCB dcb{};
  // Starting from the current state keeps the baud rate and data format.
  if (GetCommState(&dcb) == 0) return 0;
  dcb.fOutxDsrFlow = (flags & kFlowDsr) != 0 ? 1 : 0;
  dcb.fDtrControl = (flags & kFlowDsr) != 0 ? DTR_CONTROL_HANDSHAKE : DTR_CONTROL_ENABLE;
  dcb.fOutxCtsFlow = (flags & kFlowCts) != 0 ? 1 : 0;
  dcb.fRtsControl = (flags & kFlowCts) != 0 ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
  // Comes after the handshake choice so that an off flag wins. kFlowDtrOff alone ends with DTR
  // disabled, RTS enabled and no handshakes.
  if ((flags & kFlowRtsOff) != 0) dcb.fRtsControl = RTS_CONTROL_DISABLE;
  if ((flags & kFlowDtrOff) != 0) dcb.fDtrControl = DTR_CONTROL_DISABLE;
  dcb.fOutX = dcb.fInX = (flags & kFlowXonXoff) != 0 ? 1 : 0;
  dcb.XonLim = xonLimit;
  dcb.XoffLim = xoffLimit;
  dcb.XonChar = xonChar;
  dcb.XoffChar = xoffChar;
  // Windows supports binary mode only, and fNull 0 keeps received zero bytes in the data.
  dcb.fBinary = 1;
  dcb.fNull = 0;
  return SetCommState(&dcb);
}

int CSerialPort::SetParityDataStop(BYTE parity, BYTE dataBits, BYTE stopBits) {
  DCB dcb{};
  if (GetCommState(&dcb) == 0) return 0;
  dcb.fParity = 1;
  dcb.Parity = parity;
  dcb.ByteSize = dataBits;
  // Takes a constant, not a count: ONESTOPBIT is 0.
  dcb.StopBits = stopBits;
  dcb.fBinary = 1;
  dcb.fNull = 0;
  return SetCommState(&dcb);
}

int CSerialPort::SetBaudRate(DWORD rate) {
  DCB dcb{};
  if (GetCommState(&dcb) == 0) return 0;
  dcb.BaudRate = rate;
  dcb.fBinary = 1;
  dcb.fNull = 0;
  return SetCommState(&dcb);
}

int CSerialPort::SetBufferSizes(DWORD input, DWORD output) { return SetupComm(input, output); }

int CSerialPort::SetWriteTimeouts(DWORD multiplier, DWORD constant) {
  COMMTIMEOUTS timeouts{};
  if (GetCommTimeouts(&timeouts) == 0) return 0;
  // The limit is multiplier * bytes + constant: (2, 100) gives a 50-byte write 200 ms, and (0, 0)
  // means no limit. The read limits keep the values just fetched.
  timeouts.WriteTotalTimeoutMultiplier = multiplier;
  timeouts.WriteTotalTimeoutConstant = constant;
  return SetCommTimeouts(&timeouts);
}

int CSerialPort::SetReadTimeouts(DWORD interval, DWORD multiplier, DWORD constant) {
  COMMTIMEOUTS timeouts{};
  if (GetCommTimeouts(&timeouts) == 0) return 0;
  // Limits the gap between two bytes, while the other two limit the whole read. With three zeros a
  // read waits until its requested count has arrived.
  timeouts.ReadIntervalTimeout = interval;
  timeouts.ReadTotalTimeoutMultiplier = multiplier;
  timeouts.ReadTotalTimeoutConstant = constant;
  return SetCommTimeouts(&timeouts);
}

void CSerialPort::SetWaitEvent() {
  if (wait_ov.hEvent != nullptr) platform::sync::SetEvent(wait_ov.hEvent);
  // A thread blocked in CheckForCommEvent watches the line itself, and only looks at the event
  // now and then: setting the mask again releases it at once (its wait ends with no event).
  DWORD mask = 0;
  // Writes back the mask just read, so the watched events stay the same.
  if (handle != nullptr && ps::GetCommMask(handle, &mask)) ps::SetCommMask(handle, mask);
}

int CSerialPort::EscapeCommFunction(DWORD function) {
  DCB dcb{};
  // SETBREAK (8) has none of the low three bits and skips this check, as does a port whose state
  // cannot be read.
  if ((function & 7) != 0 && GetCommState(&dcb) != 0) {
    const bool dtrHandshakeOrToggle = dcb.fDtrControl == DTR_CONTROL_HANDSHAKE || dcb.fDtrControl == 3;
    // Refuses with 0 while last_error stays 0, since reading the state has just succeeded.
    if (dtrHandshakeOrToggle || dcb.fRtsControl != RTS_CONTROL_DISABLE) return 0;
  }
  last_error = 0;
  return Record(ps::EscapeCommFunction(handle, function));
}

int CSerialPort::LSRMST_INSERT(BYTE escapeChar) {
  last_error = 0;
  DWORD returned = 0;
  // An escape character of 0, as the constructor passes, turns off the insertion of line and modem
  // status into the received data.
  return Record(ps::DeviceIoControl(handle, IOCTL_SERIAL_LSRMST_INSERT, &escapeChar, 1, nullptr, 0, &returned, nullptr));
}

int CSerialPort::ClearCommBreak() {
  last_error = 0;
  return Record(ps::ClearCommBreak(handle));
}

int CSerialPort::ClearCommError(COMSTAT* status, DWORD* errors) {
  last_error = 0;
  DWORD flags = 0;
  const int result = Record(ps::ClearCommError(handle, &flags, status));
  // Kept here because the query resets the flags in the driver, and a later call would not report
  // them again.
  comm_errors = flags;
  if (errors != nullptr) *errors = flags;
  return result;
}

int CSerialPort::GetCommConfig(COMMCONFIG* config, DWORD* size) {
  last_error = 0;
  if (config == nullptr || size == nullptr || *size < sizeof(COMMCONFIG)) {
    // Tells the caller the required size, also when only `config` was null.
    if (size != nullptr) *size = sizeof(COMMCONFIG);
    // Set by hand so that Record picks it up like a system failure.
    platform::error::SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return Record(false);
  }
  std::memset(config, 0, sizeof *config);
  config->dwSize = sizeof(COMMCONFIG);
  config->wVersion = 1;
  config->dwProviderSubType = 1;  // RS-232
  *size = sizeof(COMMCONFIG);
  return GetCommState(&config->dcb);
}

int CSerialPort::SetCommConfig(const COMMCONFIG* config, DWORD size) {
  last_error = 0;
  if (config == nullptr || size < sizeof(COMMCONFIG)) {
    platform::error::SetLastError(ERROR_INVALID_PARAMETER);
    return Record(false);
  }
  // A copy, since SetCommState writes DCBlength and `config` is const. The other members of
  // `config` are not applied.
  DCB dcb = config->dcb;
  return SetCommState(&dcb);
}

int CSerialPort::GetCommMask(DWORD* mask) {
  last_error = 0;
  return Record(ps::GetCommMask(handle, mask));
}

int CSerialPort::GetCommModemStatus(DWORD* status) {
  last_error = 0;
  return Record(ps::GetCommModemStatus(handle, status));
}

int CSerialPort::GetCommProperties(COMMPROP* properties) {
  last_error = 0;
  DCB dcb{};
  // Reading the state serves as a check that the handle is a working port; the values below are
  // fixed and not asked of the device. If the read fails, the system's own error stands.
  if (properties == nullptr || !ps::GetCommState(handle, &dcb)) {
    if (properties == nullptr) platform::error::SetLastError(ERROR_INVALID_PARAMETER);
    return Record(false);
  }
  std::memset(properties, 0, sizeof *properties);
  properties->wPacketLength = sizeof(COMMPROP);
  properties->wPacketVersion = 2;
  properties->dwServiceMask = 1;      // serial communications
  properties->dwMaxBaud = 0x10000000;  // any rate the line accepts
  properties->dwProvSubType = 1;       // RS-232
  properties->dwSettableBaud = 0x10000000;
  properties->wSettableData = 0x000F;  // 5 to 8 data bits
  properties->dwCurrentTxQueue = 4096;
  properties->dwCurrentRxQueue = 4096;
  return 1;
}

int CSerialPort::PurgeComm(DWORD flags) {
  last_error = 0;
  return Record(ps::PurgeComm(handle, flags));
}

int CSerialPort::SetCommBreak() {
  last_error = 0;
  return Record(ps::SetCommBreak(handle));
}

int CSerialPort::SetCommMask(DWORD mask) {
  last_error = 0;
  return Record(ps::SetCommMask(handle, mask));
}

int CSerialPort::TransmitCommChar(char character) {
  last_error = 0;
  return Record(ps::TransmitCommChar(handle, character));
}

int CSerialPort::GetCommState(DCB* dcb) {
  last_error = 0;
  // The structure's length has to be filled in before the system call.
  dcb->DCBlength = sizeof(DCB);
  return Record(ps::GetCommState(handle, dcb));
}

int CSerialPort::SetCommState(DCB* dcb) {
  last_error = 0;
  // The whole structure is applied, so callers fetch it with GetCommState first to keep the fields
  // they do not change.
  dcb->DCBlength = sizeof(DCB);
  return Record(ps::SetCommState(handle, dcb));
}

int CSerialPort::GetCommTimeouts(COMMTIMEOUTS* timeouts) {
  last_error = 0;
  return Record(ps::GetCommTimeouts(handle, timeouts));
}

int CSerialPort::SetCommTimeouts(COMMTIMEOUTS* timeouts) {
  last_error = 0;
  // Read and write limits are written together, which is why both setters fetch the current ones
  // first.
  return Record(ps::SetCommTimeouts(handle, timeouts));
}

int CSerialPort::SetupComm(DWORD input, DWORD output) {
  last_error = 0;
  // The sizes are a recommendation to the driver, which may choose others.
  return Record(ps::SetupComm(handle, input, output));
}
