/*
 * Opens a Unix stream socket for a named device and runs request-and-answer exchanges over it
 * behind a kernel-object handle. Opening checks the name, builds the socket path, connects, then
 * checks who is serving it before a handle exists. Each control call encodes one request, sends it
 * and reads one answer from the same socket, so the stream must stay in step between calls.
 * Results travel through the return value and the thread's last error.
 */
#include "platform/device/device_io.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/device/device_wire.h"
#include "platform/device/socket_io.h"
#include "platform/error/last_error.h"
#include "platform/fs/paths.h"
#include "platform/kernel_object.h"

namespace platform::device {
namespace {

constexpr std::string_view kDevicePrefix = "\\\\.\\";
constexpr DWORD kErrorDeviceNotConnected = 1167;

// Owns the connected socket: destroying the object closes it, so the descriptor must not be closed
// elsewhere once it is handed over.
class DeviceObject final : public KernelObject {
 public:
  explicit DeviceObject(int socket) : socket_(socket) {}
  ~DeviceObject() override { ::close(socket_); }
  int socket() const { return socket_; }

 private:
  int socket_;
};

// Callers work out `error` before the socket is closed here, so a close that changes errno cannot
// alter the reported cause.
HANDLE Fail(DWORD error, int socket = -1) {
  if (socket >= 0) ::close(socket);
  error::SetLastError(error);
  return nullptr;
}

// Keeps the name to a single path component, so joining it to the dev folder cannot lead out of
// that folder.
bool IsDeviceName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string_view::npos;
}

}  // namespace

HANDLE OpenDevice(std::string_view name) {
  if (!name.starts_with(kDevicePrefix) || !IsDeviceName(name.substr(kDevicePrefix.size()))) {
    return Fail(ERROR_INVALID_NAME);
  }
  std::string path;
  try {
    path = (fs::StandInFolder("dev").path() / std::string(name.substr(kDevicePrefix.size()))).string();
  } catch (const std::exception&) {
    return Fail(ERROR_ACCESS_DENIED);  // the stand-in root's dev folder is not safe to use
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminating NUL needs room too: with Linux's 108-byte sun_path the longest path accepted
  // is 107 bytes.
  if (path.size() >= sizeof address.sun_path) return Fail(ERROR_FILENAME_EXCED_RANGE);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0) return Fail(error::FromErrno(errno));
  if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int cause = errno;
    // A socket file nobody serves is a device without its driver.
    return Fail(cause == ECONNREFUSED || cause == ENOTSOCK ? ERROR_FILE_NOT_FOUND : error::FromErrno(cause), socket);
  }
  // Only a driver of our own user (or the system's) may take our requests and answer them.
  if (!PeerIsOwnUserOrSystem(socket)) return Fail(ERROR_ACCESS_DENIED, socket);
  error::SetLastError(ERROR_SUCCESS);
  return new DeviceObject(socket);
}

bool DeviceIoControl(HANDLE device, DWORD controlCode, const void* input, DWORD inputSize, void* output,
                     DWORD outputSize, DWORD* bytesReturned) {
  // Cleared before any check, so every failure below leaves a count of 0.
  if (bytesReturned != nullptr) *bytesReturned = 0;
  // Gives null both for a null handle and for a kernel object of another kind.
  auto* object = dynamic_cast<DeviceObject*>(device);
  if (object == nullptr) {
    error::SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  // Exactly 65536 bytes still passes. A null buffer is accepted only with size 0.
  if (inputSize > kMaxControlBytes || outputSize > kMaxControlBytes || (inputSize > 0 && input == nullptr) ||
      (outputSize > 0 && output == nullptr)) {
    error::SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  ControlRequest request;
  request.code = controlCode;
  const auto* in = static_cast<const std::uint8_t*>(input);
  request.input.assign(in, in + inputSize);
  request.outputCapacity = outputSize;
  int socket = object->socket();
  std::optional<ControlAnswer> answer;
  // A failed send skips the read and leaves `answer` empty, so both failures end in the same
  // error.
  if (SendAllToSocket(socket, EncodeRequest(request))) answer = ReadAnswer(&ReadExactlyFromSocket, &socket);
  if (!answer) {
    error::SetLastError(kErrorDeviceNotConnected);
    return false;
  }
  // A driver never hands back more than the caller has room for.
  const std::size_t returned = answer->output.size() < outputSize ? answer->output.size() : outputSize;
  if (returned > 0) std::memcpy(output, answer->output.data(), returned);
  if (bytesReturned != nullptr) *bytesReturned = static_cast<DWORD>(returned);
  // Output and count are already delivered at this point, even when the driver refused; the
  // driver's error code counts only on refusal.
  error::SetLastError(answer->done ? ERROR_SUCCESS : answer->error);
  return answer->done;
}

}  // namespace platform::device
