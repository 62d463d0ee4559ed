// The comm state (DCB) on termios and the modem-control lines.
#pragma once

#include <termios.h>

#include "platform/serial/serial.h"

namespace platform::serial {

// The speed constant for a baud rate; false for a rate termios has no constant for.
bool SpeedForBaudRate(DWORD baudRate, speed_t* speed);
DWORD BaudRateForSpeed(speed_t speed);

// Raw mode (binary, no echo, no translation) with the DCB's
// speed, framing and flow control. False (nothing changed) when a value cannot be applied.
bool ApplyDcbToTermios(const DCB& dcb, termios* settings);

// The DCB a freshly opened port reports: its current speed, 8N1, no flow control, DTR and RTS on.
DCB InitialDcb(const termios& settings);

// Sets (on) or clears a modem-control line bit (TIOCM_DTR, TIOCM_RTS). errno on failure;
// a pty has no lines and refuses.
bool SetModemLine(int descriptor, int lineBit, bool on);

}  // namespace platform::serial
