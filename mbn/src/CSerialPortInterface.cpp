// The two ports of the serial trace and the reader thread of the data port.
#include "CSerialDevice.h"
#include "DeviceLog.h"
#include "MbnDevice/CTraceWriter.h"
#include "platform/error/last_error.h"
#include "platform/fs/file.h"
#include "platform/sync/wait.h"

namespace Korvo::Ostrand {
namespace {

// The first wait also reports EV_RLSD; the mask set after each wake-up leaves it out.
constexpr DWORD kReadEvents = EV_RXCHAR | EV_CTS | EV_DSR | EV_RLSD | EV_RING;
constexpr DWORD kReadEventsAgain = EV_RXCHAR | EV_CTS | EV_DSR | EV_RING;
constexpr DWORD kStopRetryMs = 50;

DWORD LastError() { return platform::error::GetLastError(); }

}  // namespace

CSerialPortInterface::CSerialPortInterface(std::u16string controlPortName, std::u16string dataPortName)
    : m_controlPortName(std::move(controlPortName)), m_dataPortName(std::move(dataPortName)) {}

// The order matters: the reader must have ended and the trace-off command must be written before
// the handles close.
CSerialPortInterface::~CSerialPortInterface() {
  StopTraceReadThread();
  ClosePorts();
  delete[] m_buffer;
}

// Both handles become null, so a second call does nothing. A running reader must be stopped first,
// since it holds its own copy of the data port handle.
void CSerialPortInterface::ClosePorts() {
  if (m_dataPort != nullptr) platform::CloseHandle(m_dataPort);
  if (m_controlPort != nullptr) platform::CloseHandle(m_controlPort);
  m_dataPort = m_controlPort = nullptr;
}

// The prefix turns a name such as COM12 into \\.\COM12, the form Win32 needs for port numbers
// above 9. The port is opened unshared, so a second open fails until ClosePorts has run.
bool CSerialPortInterface::OpenControlPort() {
  m_controlPort = platform::serial::CreateFile(kDevicePrefix + m_controlPortName, GENERIC_READ | GENERIC_WRITE, 0,
                                               OPEN_EXISTING, 0);
  if (m_controlPort == nullptr) {
    MBN_LOG_ERROR("Unable to Open control port %S", m_controlPortName.c_str());
    return false;
  }
  return true;
}

bool CSerialPortInterface::OpenTraceDataPort() {
  m_dataPort = platform::serial::CreateFile(kDevicePrefix + m_dataPortName, GENERIC_READ | GENERIC_WRITE, 0,
                                            OPEN_EXISTING, 0);
  if (m_dataPort == nullptr) {
    MBN_LOG_ERROR("Unable to Open Trace Data port %S", m_dataPortName.c_str());
    return false;
  }
  return true;
}

// Needs an open data port; the control port keeps the settings it has.
bool CSerialPortInterface::InitializeCommPorts() {
  if (!SetupDataControlBlock(m_dataPort)) {
    const DWORD error = LastError();
    MBN_LOG_ERROR("Unable to SetupDataControlBlock() %d - %s", error, Parvell::GetWin32ErrorStr(error));
    return false;
  }
  // Frees the buffer of an earlier call, so repeating this step does not leak. The nothrow form of
  // new makes the null check below meaningful.
  delete[] m_buffer;
  m_buffer = new (std::nothrow) unsigned char[kSerialBufferBytes];
  if (m_buffer == nullptr) {
    MBN_LOG_ERROR("Unable to allocate buffer");
    return false;
  }
  return true;
}

// Reads the current state first, so that fields not assigned here keep the driver's values.
bool CSerialPortInterface::SetupDataControlBlock(HANDLE port) {
  m_dataPortDcb = DCB{};
  if (!platform::serial::GetCommState(port, &m_dataPortDcb)) {
    // The error code is fetched before logging, which could itself change the thread's last error.
    const DWORD error = LastError();
    MBN_LOG_ERROR("Unable to GetCommState() %d - %s", error, Parvell::GetWin32ErrorStr(error));
    return false;
  }
  m_dataPortDcb.DCBlength = sizeof(DCB);
  m_dataPortDcb.BaudRate = CBR_9600;
  m_dataPortDcb.fBinary = port == m_controlPort ? 0 : 1;
  m_dataPortDcb.ByteSize = 8;
  m_dataPortDcb.Parity = NOPARITY;
  m_dataPortDcb.StopBits = 1;  // the value 1, as the modem's ports are set up
  if (!platform::serial::SetCommState(port, &m_dataPortDcb)) {
    const DWORD error = LastError();
    MBN_LOG_ERROR("Unable to SetCommState() %d - %s", error, Parvell::GetWin32ErrorStr(error));
    return false;
  }
  return true;
}

// Needs both ports open and InitializeCommPorts done. It switches the modem's trace on and then
// starts the reader; success of the write means the bytes were accepted, as no answer from the
// modem is read.
bool CSerialPortInterface::StartTraceReadThread(CTraceWriter* writer) {
  MBN_LOG_TRACE("beginning of StartTraceReadThread");
  DCB controlState{};
  platform::serial::GetCommState(m_controlPort, &controlState);
  DWORD written = 0;
  // The length is 10 characters of "at+trace=1" plus the carriage return, 11 in all; the
  // terminating zero is not sent. The off command has the same length.
  const bool success = platform::serial::WriteFile(m_controlPort, kTraceOnCommand, kTraceCommandBytes, &written, nullptr);
  MBN_LOG_TRACE("after WriteFile( %s ) bSuccess = %s - dwBytesWritten = %d", "at+trace=1", success ? "true" : "false",
                written);
  if (!success) {
    const DWORD error = LastError();
    MBN_LOG_ERROR("Unable to WriteFile() %d - %s", error, Parvell::GetWin32ErrorStr(error));
    return false;
  }
  // The record must be complete before CreateThread, as the thread may read it at once. `stop` is
  // reset because an earlier stop leaves it true.
  m_reader.dataPort = m_dataPort;
  m_reader.buffer = m_buffer;
  m_reader.writer = writer;
  m_reader.stop = false;
  m_reader.finished = false;
  // The thread gets the address of a member, so this object must outlive it; the destructor
  // ensures that by stopping the thread first.
  m_reader.thread = platform::sync::CreateThread(&CSerialCommReader::ReadThreadFn, &m_reader, nullptr);
  if (m_reader.thread == nullptr) {
    MBN_LOG_ERROR("Unable to start the trace reader thread");
    return false;
  }
  return true;
}

// Can be called again: once the thread handle is null, only the trace-off command is sent, and not
// even that when the control port is closed. A failed write is logged but does not change the
// result.
bool CSerialPortInterface::StopTraceReadThread() {
  if (m_reader.thread != nullptr) {
    m_reader.stop = true;
    // The reader waits for comm events without a limit: changing the mask releases its wait.
    do {
      // Repeated every 50 ms because one change can be missed: the reader may set its own mask
      // just afterwards and wait again.
      platform::serial::SetCommMask(m_dataPort, 0);
    } while (platform::sync::WaitForSingleObject(m_reader.thread, kStopRetryMs) == WAIT_TIMEOUT);
    platform::CloseHandle(m_reader.thread);
    m_reader.thread = nullptr;
  }
  if (m_controlPort == nullptr) return true;
  DWORD written = 0;
  const bool success = platform::serial::WriteFile(m_controlPort, kTraceOffCommand, kTraceCommandBytes, &written, nullptr);
  MBN_LOG_TRACE("WriteFile( %s ) bSuccess = %s - dwBytesWritten = %d", "at+trace=0", success ? "true" : "false", written);
  return true;
}

// Runs until `stop` is set or a wait fails. Each way out sets `finished`, and a failed setup call
// returns 1 before the loop begins.
DWORD CSerialCommReader::ReadThreadFn(void* parameter) {
  auto* record = static_cast<SerialReaderRecord*>(parameter);
  MBN_LOG_TRACE("beginning ReadThreadFn(void *pvThis)");
  unsigned char buffer[kSerialBufferBytes];
  COMMTIMEOUTS timeouts{};
  if (!platform::serial::GetCommTimeouts(record->dataPort, &timeouts)) {
    const DWORD error = LastError();
    MBN_LOG_ERROR("Unable to GetCommTimeouts() %d - %s", error, Parvell::GetWin32ErrorStr(error));
    record->finished = true;
    return 1;
  }
  // A read returns at once with what has arrived.
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.ReadTotalTimeoutMultiplier = 0;
  timeouts.ReadTotalTimeoutConstant = 0;
  if (!platform::serial::SetCommTimeouts(record->dataPort, &timeouts)) {
    const DWORD error = LastError();
    MBN_LOG_ERROR("Unable to SetCommTimeouts() %d - %s", error, Parvell::GetWin32ErrorStr(error));
    record->finished = true;
    return 1;
  }
  // The mask must be in place before the first WaitCommEvent, which reports only the events
  // selected here.
  if (!platform::serial::SetCommMask(record->dataPort, kReadEvents)) {
    const DWORD error = LastError();
    MBN_LOG_ERROR("Unable to SetCommMask() %d - %s", error, Parvell::GetWin32ErrorStr(error));
    record->finished = true;
    return 1;
  }
  MBN_LOG_TRACE("before WaitCommEvent");
  // `stop` is tested only between waits, so setting it is not enough by itself. The mask change in
  // StopTraceReadThread makes the wait return, typically with no events, and the loop then sees
  // the flag.
  while (!record->stop) {
    DWORD events = 0;
    if (!platform::serial::WaitCommEvent(record->dataPort, &events, nullptr)) {
      const DWORD error = LastError();
      MBN_LOG_ERROR("Error in WaitCommEvent() %d - %s", error, Parvell::GetWin32ErrorStr(error));
      break;
    }
    platform::serial::SetCommMask(record->dataPort, kReadEventsAgain);
    if ((events & EV_RXCHAR) != 0) {
      DWORD errors = 0;
      // Clears a pending line error so that it does not hold up the read; the error bits
      // themselves are dropped.
      platform::serial::ClearCommError(record->dataPort, &errors, nullptr);
      DWORD got = 0;
      // A read can succeed with zero bytes, because an earlier pass may already have fetched what
      // this event announced; the writer is then not called.
      if (platform::serial::ReadFile(record->dataPort, buffer, kSerialBufferBytes, &got, nullptr) && got > 0 &&
          record->writer != nullptr) {
        // The buffer is reused on the next pass, so the bytes are valid only during this call.
        record->writer->Write(buffer, static_cast<int>(got));
      }
    } else {
      MBN_LOG_TRACE("fdwCommMask = %x", events);
    }
  }
  MBN_LOG_TRACE("after while loop");
  record->finished = true;
  return 0;
}

}  // namespace Korvo::Ostrand
