// One COM port opened for overlapped I/O. Each call records the OS error of its last failure
// in last_error (cleared to 0 first), as the physical layer inspects it after opening.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/serial/serial.h"
#include "platform/types.h"

// The comm configuration record: the line settings and the provider's data (none here).
struct COMMCONFIG {
  DWORD dwSize;
  WORD wVersion;
  WORD wReserved;
  DCB dcb;
  DWORD dwProviderSubType;
  DWORD dwProviderOffset;
  DWORD dwProviderSize;
  WCHAR wcProviderData[1];
};

// What the driver can do, as far as the layer can tell.
struct COMMPROP {
  WORD wPacketLength;
  WORD wPacketVersion;
  DWORD dwServiceMask;
  DWORD dwReserved1;
  DWORD dwMaxTxQueue;
  DWORD dwMaxRxQueue;
  DWORD dwMaxBaud;
  DWORD dwProvSubType;
  DWORD dwProvCapabilities;
  DWORD dwSettableParams;
  DWORD dwSettableBaud;
  WORD wSettableData;
  WORD wSettableStopParity;
  DWORD dwCurrentTxQueue;
  DWORD dwCurrentRxQueue;
  DWORD dwProvSpec1;
  DWORD dwProvSpec2;
  WCHAR wcProvChar[1];
};

// Flow-control flag word of SetFlowControl.
constexpr DWORD kFlowDsr = 1;      // DSR output flow control, DTR in handshake mode
constexpr DWORD kFlowCts = 2;      // CTS output flow control, RTS in handshake mode
constexpr DWORD kFlowRtsOff = 4;   // overrides kFlowCts
constexpr DWORD kFlowDtrOff = 8;   // overrides kFlowDsr
constexpr DWORD kFlowXonXoff = 16;

class CSerialPort {
 public:
  explicit CSerialPort(const char* portName);
  virtual ~CSerialPort();
  CSerialPort(const CSerialPort&) = delete;
  CSerialPort& operator=(const CSerialPort&) = delete;

  virtual DWORD ReadCommBlock(void* buffer, DWORD length, int waitAll);
  virtual DWORD WriteCommBlock(const void* buffer, DWORD length);
  virtual int ProcessData(const void* buffer, DWORD length);
  virtual int WaitCommEvent();
  virtual DWORD CheckForCommEvent(int wait);
  // The events of the pending wait, waiting at most `milliseconds` (INFINITE: until one comes).
  // 0 when the wait ended without an event, failed (it is armed again), or is still pending
  // when the time is up (then last_error is 258 and the wait stays armed).
  DWORD AwaitCommEvent(DWORD milliseconds);

  int SetFlowControl(DWORD flags, WORD xonLimit, WORD xoffLimit, char xonChar, char xoffChar);
  int SetParityDataStop(BYTE parity, BYTE dataBits, BYTE stopBits);
  int SetBaudRate(DWORD rate);
  int SetBufferSizes(DWORD input, DWORD output);
  int SetWriteTimeouts(DWORD multiplier, DWORD constant);
  int SetReadTimeouts(DWORD interval, DWORD multiplier, DWORD constant);
  void SetWaitEvent();
  int EscapeCommFunction(DWORD function);
  int LSRMST_INSERT(BYTE escapeChar);

  int ClearCommBreak();
  int ClearCommError(COMSTAT* status, DWORD* errors);
  int GetCommConfig(COMMCONFIG* config, DWORD* size);
  int GetCommMask(DWORD* mask);
  int GetCommModemStatus(DWORD* status);
  int GetCommProperties(COMMPROP* properties);
  int PurgeComm(DWORD flags);
  int SetCommBreak();
  int SetCommConfig(const COMMCONFIG* config, DWORD size);
  int SetCommMask(DWORD mask);
  int TransmitCommChar(char character);
  int GetCommState(DCB* dcb);
  int SetCommState(DCB* dcb);
  int GetCommTimeouts(COMMTIMEOUTS* timeouts);
  int SetCommTimeouts(COMMTIMEOUTS* timeouts);
  int SetupComm(DWORD input, DWORD output);

  bool IsOpen() const { return handle != nullptr; }

  // WriteCommBlock in two halves, for a writer that must not wait on the line: StartWrite gives
  // 1 when the port took everything at once (count in `done`), 2 when the rest is pending in the
  // port, 0 on failure; FinishWrite waits for a pending write and gives the bytes written.
  int StartWrite(const void* buffer, DWORD length, DWORD* done);
  DWORD FinishWrite();

  HANDLE handle = nullptr;
  // The receive thread waits and reads while the transmit thread writes through the same port,
  // and each call records its error here.
  std::atomic<DWORD> last_error = 0;
  std::atomic<DWORD> comm_errors = 0;
  OVERLAPPED read_ov{};
  OVERLAPPED write_ov{};
  DWORD event_mask = 0;
  OVERLAPPED wait_ov{};

 private:
  // Clears last_error, runs the call, and records the error when it failed.
  int Record(bool succeeded);
  DWORD FinishOverlapped(OVERLAPPED* overlapped, bool started, DWORD done);
  DWORD AwaitOverlapped(OVERLAPPED* overlapped);
  // Records a failed transfer's error and clears the port's error state; 0 bytes.
  DWORD TransferFailed(DWORD error);
};
