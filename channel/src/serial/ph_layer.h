// The physical layer of one session on a COM port: owns at most one port and remembers the
// line settings (baud rate, RTS, DTR) so that they are applied at open and whenever they change.
#pragma once

#include <cstdint>
#include <memory>

#include "serial/serial_port.h"
#include "zul/zul_types.h"

enum SerialError : std::int32_t {
  SERIAL_NO_ERROR = 0,
  SERIAL_UNKNOWN_ERROR = 1,
  SERIAL_RX_TIMEOUT = 2,
  SERIAL_INVALID_RESPONSE = 3,
  SERIAL_OPEN_FAILED = 4,
  SERIAL_WRITE_FAILED = 5,
  SERIAL_EXCEPTION = 6,
  SERIAL_DUMMY_FUNCTION = 7,
  SERIAL_READ_INTERVAL = 8,
  SERIAL_PORT_NOT_OPEN = 9,
  SERIAL_PORT_CLOSED = 10,
};

// The text of a serial error code ("Unknown error" for codes outside the table).
const char* SerialErrorText(std::int32_t code);

class C_PH_LAYER {
 public:
  explicit C_PH_LAYER(std::int32_t sessionIndex);
  ~C_PH_LAYER();
  C_PH_LAYER(const C_PH_LAYER&) = delete;
  C_PH_LAYER& operator=(const C_PH_LAYER&) = delete;

  int SerialOpen(int portNumber);
  int SerialClose();
  // A value of 1 turns the line off, 0 turns it on.
  int SetRTS(std::uint32_t value);
  int SetDTR(std::uint32_t value);
  int SetBaudrate(std::uint32_t rate);
  int SendData(std::uint32_t length, const void* data);
  // SendData in two halves, for a sender that must not wait on the line: StartSend purges and
  // writes what the port takes at once (1 all of it, 0 failed, 2 the rest pending in the port);
  // FinishSend waits for the rest (1 all `length` bytes written, 0 not). Nothing else may be
  // written to the port in between.
  int StartSend(std::uint32_t length, const void* data);
  int FinishSend(std::uint32_t length);
  std::uint32_t ReadCommBlock(void* buffer, std::uint32_t length);
  int WaitCommEvent();
  std::uint32_t CheckForCommEvent(int wait);
  // As CheckForCommEvent waiting at most `milliseconds`; `timedOut` says whether the wait is
  // still pending because the time ran out.
  std::uint32_t AwaitCommEvent(std::uint32_t milliseconds, bool& timedOut);
  void SetWaitEvent();
  void SetSerialError(std::int32_t code);

  std::unique_ptr<CSerialPort> port;
  std::int32_t session_index;
  std::int32_t serial_error = SERIAL_NO_ERROR;
  ZulOsCriticalSection lock{};
  std::uint32_t rts_on = 1;
  std::uint32_t dtr_on = 0;
  std::uint32_t baud_rate = 115200;
  std::uint32_t closing = 0;

 private:
  int ApplyLines();
  void Refuse(const char* operation, std::int32_t code);
  int CloseLocked();
  template <typename Body>
  int OnOpenPort(Body&& body);
};
