/*
 * Translates between the Win32 comm state and termios, and switches single modem-control lines.
 * One table pairs baud rates with speed constants and is searched in both directions, so a rate
 * added there can be both set and reported. InitialDcb derives a DCB from a port's termios
 * settings, and ApplyDcbToTermios turns a DCB back into raw-mode settings, which the caller still
 * has to hand to the kernel. No state is kept between calls.
 */
#include "platform/serial/line_settings.h"

#include <sys/ioctl.h>

#include <array>
#include <utility>

namespace platform::serial {
namespace {

// Keep the array size equal to the number of pairs: a spare element would be the pair {0, 0}, and
// baud rate 0 would then pass as a known speed.
constexpr std::array<std::pair<DWORD, speed_t>, 27> kSpeeds{{
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {4000000, B4000000},
}};

tcflag_t CharacterSize(BYTE byteSize) {
  switch (byteSize) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
  }
}

}  // namespace

bool SpeedForBaudRate(DWORD baudRate, speed_t* speed) {
  for (const auto& [rate, constant] : kSpeeds) {
    if (rate == baudRate) {
      *speed = constant;
      return true;
    }
  }
  return false;
}

DWORD BaudRateForSpeed(speed_t speed) {
  for (const auto& [rate, constant] : kSpeeds) {
    if (constant == speed) return rate;
  }
  // 0 is not a rate in the table, so callers can tell it from a real one.
  return 0;
}

bool ApplyDcbToTermios(const DCB& dcb, termios* settings) {
  speed_t speed{};
  if (!SpeedForBaudRate(dcb.BaudRate, &speed)) return false;
  if (dcb.ByteSize < 5 || dcb.ByteSize > 8 || dcb.Parity > SPACEPARITY || dcb.StopBits > TWOSTOPBITS) {
    return false;
  }
  // Equal characters only matter when software flow control is on; without it they are accepted
  // and stored.
  if ((dcb.fOutX != 0 || dcb.fInX != 0) && dcb.XonChar == dcb.XoffChar) return false;

  termios next = *settings;
  ::cfmakeraw(&next);
  next.c_cflag |= CLOCAL | CREAD;
  // cfmakeraw leaves the stop-bit, flow-control and mark/space bits alone, so whatever an earlier
  // user of the line set must be cleared before this DCB's bits go in.
  next.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  next.c_cflag |= CharacterSize(dcb.ByteSize);
  switch (dcb.Parity) {
    case ODDPARITY: next.c_cflag |= PARENB | PARODD; break;
    case EVENPARITY: next.c_cflag |= PARENB; break;
    // With CMSPAR the parity bit is constant, and PARODD then picks its value: set for mark, clear
    // for space.
    case MARKPARITY: next.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case SPACEPARITY: next.c_cflag |= PARENB | CMSPAR; break;
    default: break;
  }
  // 1.5 stop bits take this path as well, since termios can only say one or two.
  if (dcb.StopBits != ONESTOPBIT) next.c_cflag |= CSTOPB;
  // termios has a single switch for both directions, so asking for either CTS or RTS flow control
  // turns on both.
  if (dcb.fOutxCtsFlow != 0 || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE) next.c_cflag |= CRTSCTS;
  next.c_iflag &= ~(INPCK | IXON | IXOFF | IXANY);
  if (dcb.fParity != 0 && dcb.Parity != NOPARITY) next.c_iflag |= INPCK;
  if (dcb.fOutX != 0) next.c_iflag |= IXON;
  if (dcb.fInX != 0) next.c_iflag |= IXOFF;
  next.c_cc[VSTART] = static_cast<cc_t>(dcb.XonChar);
  next.c_cc[VSTOP] = static_cast<cc_t>(dcb.XoffChar);
  // With VMIN 1 a non-blocking read of an empty queue fails with EAGAIN, so a read of 0 bytes
  // can only mean the line hung up (with VMIN 0 the two look the same).
  next.c_cc[VMIN] = 1;
  next.c_cc[VTIME] = 0;
  ::cfsetispeed(&next, speed);
  ::cfsetospeed(&next, speed);
  *settings = next;
  return true;
}

DCB InitialDcb(const termios& settings) {
  DCB dcb{};
  dcb.DCBlength = sizeof(DCB);
  dcb.BaudRate = BaudRateForSpeed(::cfgetospeed(&settings));
  // The port reports 9600 when its speed is not in the table. As opening applies this DCB, the
  // line is then really set to 9600.
  if (dcb.BaudRate == 0) dcb.BaudRate = CBR_9600;
  dcb.fBinary = 1;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.XonChar = 0x11;
  dcb.XoffChar = 0x13;
  return dcb;
}

bool SetModemLine(int descriptor, int lineBit, bool on) {
  return ::ioctl(descriptor, on ? TIOCMBIS : TIOCMBIC, &lineBit) == 0;
}

}  // namespace platform::serial
