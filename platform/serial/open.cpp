// Opening a port: CreateFile on a port name.
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/error/last_error.h"
#include "platform/fs/file.h"
#include "platform/serial/line_settings.h"
#include "platform/serial/operations.h"
#include "platform/serial/port_object.h"
#include "platform/serial/ports.h"
#include "platform/serial/serial.h"
#include "platform/text/codec.h"

namespace platform::serial {
namespace {

HANDLE FailWith(DWORD code, int descriptor = -1) {
  if (descriptor >= 0) ::close(descriptor);
  error::SetLastError(code);
  return nullptr;
}

HANDLE FailFromErrno(int descriptor = -1) {
  const DWORD code = error::FromErrno(errno);
  return FailWith(code, descriptor);
}

}  // namespace

HANDLE CreateFile(std::string_view portName, DWORD desiredAccess, DWORD /*shareMode*/,
                  DWORD creationDisposition, DWORD flagsAndAttributes) {
  if (creationDisposition != OPEN_EXISTING) return FailWith(ERROR_INVALID_PARAMETER);
  const std::filesystem::path device = ResolvePortName(portName);
  if (device.empty()) return nullptr;

  // The descriptor always reads and writes and never blocks: access is the handle's business,
  // and blocking calls wait in poll so that others can wake them.
  (void)desiredAccess;
  int descriptor;
  while ((descriptor = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) < 0 &&
         errno == EINTR) {
  }
  if (descriptor < 0) return FailFromErrno();
  if (!::isatty(descriptor)) return FailWith(ERROR_FILE_NOT_FOUND, descriptor);
  // COM ports are exclusive, as on Windows; the lock holds between every process of this layer.
  if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    return errno == EWOULDBLOCK ? FailWith(ERROR_ACCESS_DENIED, descriptor) : FailFromErrno(descriptor);
  }

  termios settings{};
  if (::tcgetattr(descriptor, &settings) != 0) return FailFromErrno(descriptor);
  DCB dcb = InitialDcb(settings);
  if (!ApplyDcbToTermios(dcb, &settings) || ::tcsetattr(descriptor, TCSANOW, &settings) != 0) {
    return FailFromErrno(descriptor);
  }

  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) return FailFromErrno(descriptor);
  auto port = std::make_unique<PortObject>(descriptor, wake, (flagsAndAttributes & FILE_FLAG_OVERLAPPED) != 0);
  port->dcb = dcb;
  port->eventBaseline = port->errorBaseline = ReadLineCounters(*port);
  error::SetLastError(ERROR_SUCCESS);
  return port.release();
}

HANDLE CreateFile(std::u16string_view portName, DWORD desiredAccess, DWORD shareMode,
                  DWORD creationDisposition, DWORD flagsAndAttributes) {
  return CreateFile(text::Utf16ToUtf8(portName), desiredAccess, shareMode, creationDisposition,
                    flagsAndAttributes);
}

}  // namespace platform::serial
