// COM ports through handles, with the Win32 serial calls' arguments, records and results.
//
// A port is opened by name: "\\.\COMn" or "COMn" resolve through the stand-in root's links
// ($KORVO_ROOT/dev/COM<n> -> a tty or pty); a name starting with "/" is a device path. Ports are
// exclusive between every process of this layer: a second open fails with 5 (access denied).
// The line is raw termios (binary, no echo, no translation); the comm state maps onto it.
//
// Reads, writes and comm-event waits follow the Win32 rules for COMMTIMEOUTS and OVERLAPPED:
//  - ReadIntervalTimeout MAXDWORD with both totals 0: a read returns at once with what is queued;
//  - ReadIntervalTimeout and ReadTotalTimeoutMultiplier MAXDWORD with a constant 0 < c < MAXDWORD:
//    a read returns at once when anything is queued, else with the first bytes that arrive, else
//    after c ms with 0 bytes (success);
//  - otherwise totals of multiplier * length + constant and the interval between bytes, 0 = unused;
//    a read that times out succeeds with the bytes it got. Write totals likewise.
// On a handle opened with FILE_FLAG_OVERLAPPED, ReadFile, WriteFile and WaitCommEvent that
// cannot finish at once fail with 997 (ERROR_IO_PENDING); the operation completes on the thread
// that waits for it in GetOverlappedResult, or else on the port's own I/O thread (which takes
// over an operation nobody waits for 2 ms after it started), either of which fills the
// OVERLAPPED record and sets its event (reset when the operation starts).
// GetOverlappedResult gives the outcome. Without the flag the same calls block in the calling
// thread, which purge, cancel, a mask change or closing the port from another thread release.
//
// Comm events: EV_RXCHAR is reported while the input queue holds bytes (so an event is never
// lost between a wait and the read that follows it); EV_CTS, EV_DSR, EV_RLSD, EV_RING, EV_BREAK and
// EV_ERR from the line's change counters, where the device keeps them (a pty keeps none).
// SetCommMask while a wait is pending completes it with mask 0, as on Windows: the way for
// another thread to release a waiter.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

using ULONG_PTR = std::uintptr_t;

inline constexpr DWORD MAXDWORD = 0xFFFFFFFF;

// CreateFile flags that matter for ports (access and disposition come from platform/fs/file.h).
inline constexpr DWORD FILE_FLAG_WRITE_THROUGH = 0x80000000;
inline constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000;

// An asynchronous operation's record. Internal is the status (STATUS_PENDING while it runs, else
// 0 or a Win32 error number), InternalHigh the bytes transferred. hEvent is a platform::sync
// event, manual-reset as Windows advises; it may be null (then only GetOverlappedResult tells).
inline constexpr ULONG_PTR STATUS_PENDING = 0x103;
struct OVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  DWORD Offset;
  DWORD OffsetHigh;
  HANDLE hEvent;
};

// DCB values.
inline constexpr DWORD CBR_9600 = 9600;
inline constexpr DWORD CBR_19200 = 19200;
inline constexpr DWORD CBR_38400 = 38400;
inline constexpr DWORD CBR_57600 = 57600;
inline constexpr DWORD CBR_115200 = 115200;
inline constexpr BYTE NOPARITY = 0;
inline constexpr BYTE ODDPARITY = 1;
inline constexpr BYTE EVENPARITY = 2;
inline constexpr BYTE MARKPARITY = 3;
inline constexpr BYTE SPACEPARITY = 4;
inline constexpr BYTE ONESTOPBIT = 0;
inline constexpr BYTE ONE5STOPBITS = 1;  // Linux has no 1.5: two stop bits (1.5 on 5-bit characters)
inline constexpr BYTE TWOSTOPBITS = 2;
inline constexpr DWORD DTR_CONTROL_DISABLE = 0;
inline constexpr DWORD DTR_CONTROL_ENABLE = 1;
inline constexpr DWORD DTR_CONTROL_HANDSHAKE = 2;  // no Linux equivalent: DTR held on
inline constexpr DWORD RTS_CONTROL_DISABLE = 0;
inline constexpr DWORD RTS_CONTROL_ENABLE = 1;
inline constexpr DWORD RTS_CONTROL_HANDSHAKE = 2;  // CRTSCTS
inline constexpr DWORD RTS_CONTROL_TOGGLE = 3;     // no Linux equivalent: RTS held on

// The line settings. Applied: BaudRate (the standard rates up to 4000000), ByteSize 5..8, Parity,
// StopBits, fParity (input parity check), fOutxCtsFlow or RTS handshake (CRTSCTS), fOutX/fInX
// with XonChar/XoffChar, and the DTR/RTS line levels where the device has modem lines. Kept and
// given back as set: the rest (fOutxDsrFlow, limits, fNull, ...), which Linux does not offer.
struct DCB {
  DWORD DCBlength;
  DWORD BaudRate;
  DWORD fBinary : 1;
  DWORD fParity : 1;
  DWORD fOutxCtsFlow : 1;
  DWORD fOutxDsrFlow : 1;
  DWORD fDtrControl : 2;
  DWORD fDsrSensitivity : 1;
  DWORD fTXContinueOnXoff : 1;
  DWORD fOutX : 1;
  DWORD fInX : 1;
  DWORD fErrorChar : 1;
  DWORD fNull : 1;
  DWORD fRtsControl : 2;
  DWORD fAbortOnError : 1;
  DWORD fDummy2 : 17;
  WORD wReserved;
  WORD XonLim;
  WORD XoffLim;
  BYTE ByteSize;
  BYTE Parity;
  BYTE StopBits;
  char XonChar;
  char XoffChar;
  char ErrorChar;
  char EofChar;
  char EvtChar;
  WORD wReserved1;
};
static_assert(sizeof(DCB) == 28);

struct COMMTIMEOUTS {
  DWORD ReadIntervalTimeout;
  DWORD ReadTotalTimeoutMultiplier;
  DWORD ReadTotalTimeoutConstant;
  DWORD WriteTotalTimeoutMultiplier;
  DWORD WriteTotalTimeoutConstant;
};

// ClearCommError's status. Only the queue counts are filled; the hold flags are 0.
struct COMSTAT {
  DWORD fCtsHold : 1;
  DWORD fDsrHold : 1;
  DWORD fRlsdHold : 1;
  DWORD fXoffHold : 1;
  DWORD fXoffSent : 1;
  DWORD fEof : 1;
  DWORD fTxim : 1;
  DWORD fReserved : 25;
  DWORD cbInQue;
  DWORD cbOutQue;
};

// Comm events (SetCommMask, WaitCommEvent).
inline constexpr DWORD EV_RXCHAR = 0x0001;
inline constexpr DWORD EV_CTS = 0x0008;
inline constexpr DWORD EV_DSR = 0x0010;
inline constexpr DWORD EV_RLSD = 0x0020;
inline constexpr DWORD EV_BREAK = 0x0040;
inline constexpr DWORD EV_ERR = 0x0080;
inline constexpr DWORD EV_RING = 0x0100;

// ClearCommError's error flags, from the line's error counters since the last call.
inline constexpr DWORD CE_RXOVER = 0x0001;
inline constexpr DWORD CE_OVERRUN = 0x0002;
inline constexpr DWORD CE_RXPARITY = 0x0004;
inline constexpr DWORD CE_FRAME = 0x0008;
inline constexpr DWORD CE_BREAK = 0x0010;

// PurgeComm: the ABORT bits complete pending operations with 995 (operation aborted),
// the CLEAR bits discard the driver's queues.
inline constexpr DWORD PURGE_TXABORT = 0x0001;
inline constexpr DWORD PURGE_RXABORT = 0x0002;
inline constexpr DWORD PURGE_TXCLEAR = 0x0004;
inline constexpr DWORD PURGE_RXCLEAR = 0x0008;

// EscapeCommFunction. A device without modem lines (a pty) refuses the line functions
// with 1 (ERROR_INVALID_FUNCTION); callers may log it and carry on.
inline constexpr DWORD SETXOFF = 1;
inline constexpr DWORD SETXON = 2;
inline constexpr DWORD SETRTS = 3;
inline constexpr DWORD CLRRTS = 4;
inline constexpr DWORD SETDTR = 5;
inline constexpr DWORD CLRDTR = 6;
inline constexpr DWORD SETBREAK = 8;
inline constexpr DWORD CLRBREAK = 9;

// GetCommModemStatus.
inline constexpr DWORD MS_CTS_ON = 0x0010;
inline constexpr DWORD MS_DSR_ON = 0x0020;
inline constexpr DWORD MS_RING_ON = 0x0040;
inline constexpr DWORD MS_RLSD_ON = 0x0080;

// DeviceIoControl codes the layer knows.
inline constexpr DWORD IOCTL_SERIAL_LSRMST_INSERT = 0x001B007C;

namespace platform::serial {

// Opens a port for reading and writing (OPEN_EXISTING; share mode 0). Null with the last error:
// 2 no such port (no link, or the link's target is gone), 5 the port is open elsewhere or not
// permitted, 87 a disposition other than OPEN_EXISTING. The port starts raw at its current speed,
// 8N1, no flow control, time-outs all 0 (reads wait for the full length), event mask 0.
// Closed with platform::CloseHandle, which aborts pending operations first.
HANDLE CreateFile(std::string_view portName, DWORD desiredAccess, DWORD shareMode,
                  DWORD creationDisposition, DWORD flagsAndAttributes);
HANDLE CreateFile(std::u16string_view portName, DWORD desiredAccess, DWORD shareMode,
                  DWORD creationDisposition, DWORD flagsAndAttributes);

// Every call below fails with 6 (invalid handle) for a null or non-port handle; records with a
// length field (DCB) are read whatever the field says.
bool GetCommState(HANDLE port, DCB* dcb);
bool SetCommState(HANDLE port, const DCB* dcb);  // 87 for a value the line cannot take
bool GetCommTimeouts(HANDLE port, COMMTIMEOUTS* timeouts);
bool SetCommTimeouts(HANDLE port, const COMMTIMEOUTS* timeouts);
// The driver queues of Linux are fixed: sizes are checked (non-zero) and kept.
bool SetupComm(HANDLE port, DWORD inQueue, DWORD outQueue);

bool SetCommMask(HANDLE port, DWORD eventMask);
bool GetCommMask(HANDLE port, DWORD* eventMask);
// With an OVERLAPPED on an overlapped handle: true when an event is already there (mask
// written), else false with 997 and the mask written when the operation completes. One wait
// at a time: a second while one is pending fails with 87. A mask of 0 fails with 87.
bool WaitCommEvent(HANDLE port, DWORD* eventMask, OVERLAPPED* overlapped);

// An overlapped handle needs an OVERLAPPED (87 without). One read and one write may be pending
// at a time (a second of the same kind fails with 87).
bool ReadFile(HANDLE port, void* buffer, DWORD bytesToRead, DWORD* bytesRead, OVERLAPPED* overlapped);
bool WriteFile(HANDLE port, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten,
               OVERLAPPED* overlapped);

// The outcome of an overlapped operation. Still running: without wait, false with 996
// (ERROR_IO_INCOMPLETE); with wait, blocks until the operation ends (the calling thread watches
// the line itself). When the record's event was set by someone else while the operation still
// runs, the result is false with 996 too (noticed within 200 ms). The port must stay open while a
// thread waits here; closing it ends the operation with 995. A failed operation gives false with
// its error (995 aborted).
bool GetOverlappedResult(HANDLE port, OVERLAPPED* overlapped, DWORD* bytesTransferred, bool wait);
// The same, waiting at most `milliseconds` (INFINITE: no limit, 0: as without wait). An operation
// still running when the time is up stays pending, and the result is false with 258 (WAIT_TIMEOUT).
bool GetOverlappedResultEx(HANDLE port, OVERLAPPED* overlapped, DWORD* bytesTransferred, DWORD milliseconds,
                           bool alertable);
// Aborts the pending operations of the handle (they complete with 995).
bool CancelIo(HANDLE port);

bool PurgeComm(HANDLE port, DWORD flags);
// Errors since the last call (CE_*) and the queue counts; either pointer may be null.
bool ClearCommError(HANDLE port, DWORD* errors, COMSTAT* status);
bool EscapeCommFunction(HANDLE port, DWORD function);
bool SetCommBreak(HANDLE port);
bool ClearCommBreak(HANDLE port);
bool GetCommModemStatus(HANDLE port, DWORD* modemStatus);  // 1 on a device without modem lines
// Sends one byte ahead of any pending write's data (here: at once, whatever is queued).
bool TransmitCommChar(HANDLE port, char character);
// Waits until everything written has left the driver (tcdrain).
bool FlushFileBuffers(HANDLE port);

// Only IOCTL_SERIAL_LSRMST_INSERT, and only switching it off (one input byte 0): Linux cannot
// insert line-status bytes into the data, so a non-zero escape character fails with 50.
bool DeviceIoControl(HANDLE port, DWORD ioControlCode, const void* inBuffer, DWORD inSize,
                     void* outBuffer, DWORD outSize, DWORD* bytesReturned, OVERLAPPED* overlapped);

}  // namespace platform::serial
