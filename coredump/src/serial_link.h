// The receiver's side of the serial line: opening and configuring the port, timed reads that
// wait in the port (no spinning) and writes.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "coredump/src/logger.h"
#include "platform/types.h"

namespace cadrelle {

struct ReadOutcome {
  DWORD count = 0;
  bool failed = false;  // the port failed: `error` holds the system error
  DWORD error = 0;
  bool neverQuiet = false;  // a drain gave up: bytes kept arriving for its whole limit
};

class SerialLink {
 public:
  explicit SerialLink(Logger& log) : log_(log) {}
  ~SerialLink();
  SerialLink(const SerialLink&) = delete;
  SerialLink& operator=(const SerialLink&) = delete;

  // Opens for reading and writing, existing device, no sharing. False with the system error.
  bool Open(const std::string& portName, DWORD* error);
  // Raw 8N1 at `baudRate`, no flow control of any kind; reads return with what has arrived.
  bool Configure(DWORD baudRate);

  // Reads into `buffer` until `minimum` bytes have arrived or none has for `idleMs`;
  // each read asks for the bytes still missing of `count`.
  ReadOutcome ReadTimed(std::uint8_t* buffer, DWORD count, DWORD minimum, DWORD idleMs);
  // Flushes the output and throws away whatever arrives until the line is quiet for `idleMs`;
  // a line that is still talking after `limitMs` ends the drain with `neverQuiet`.
  ReadOutcome Drain(DWORD idleMs, DWORD limitMs);
  bool Write(std::span<const std::uint8_t> bytes);

 private:
  bool SetReadWait(DWORD waitMs);

  Logger& log_;
  HANDLE port_ = nullptr;
  DWORD currentWaitMs_ = ~DWORD{0};
};

}  // namespace cadrelle
