/*
 * Client side of the manager's socket, with the status encoding that both ends share. AskManager
 * connects, sends one line, reads one line back and closes, so each request has a connection of
 * its own. AppendStatus and ReadStatus must keep the same field order.
 */
#include "platform/service/manager_link.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/service/line_channel.h"
#include "platform/service/scm_paths.h"

namespace platform::service {
namespace {

// Long enough for the slowest request: a control the service may take 30 s to answer.
constexpr int kReplyTimeoutMs = 60000;

}  // namespace

int ConnectSocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return -1;
  }
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // close may change errno, and the caller is to see why connect failed.
    const int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

// Nullopt also covers a failed write, a timeout and an empty reply. An "error" reply is returned
// just like an "ok" one, without setting the last error, so the caller must look at the first
// field.
std::optional<std::vector<std::string>> AskManager(const std::vector<std::string>& request) {
  const int fd = ConnectSocket(ManagerSocketPath().string());
  if (fd < 0) {
    error::SetLastError(RPC_S_SERVER_UNAVAILABLE);
    return std::nullopt;
  }
  std::optional<std::vector<std::string>> reply;
  if (WriteFields(fd, request)) {
    LineReader reader(fd);
    reply = reader.Read(kReplyTimeoutMs);
  }
  close(fd);
  if (!reply || reply->empty()) {
    error::SetLastError(RPC_S_SERVER_UNAVAILABLE);
    return std::nullopt;
  }
  return reply;
}

void AppendStatus(std::vector<std::string>& fields, const SERVICE_STATUS& status) {
  for (const DWORD value : {status.dwServiceType, status.dwCurrentState, status.dwControlsAccepted,
                            status.dwWin32ExitCode, status.dwServiceSpecificExitCode, status.dwCheckPoint,
                            status.dwWaitHint}) {
    fields.push_back(Number(value));
  }
}

bool ReadStatus(const std::vector<std::string>& fields, std::size_t first, SERVICE_STATUS* status) {
  // With `first` at 2, nine fields are enough and eight are not; further ones are ignored. A null
  // `status` only asks whether the numbers are there.
  if (fields.size() < first + 7) {
    return false;
  }
  if (status != nullptr) {
    DWORD* targets[] = {&status->dwServiceType, &status->dwCurrentState, &status->dwControlsAccepted,
                        &status->dwWin32ExitCode, &status->dwServiceSpecificExitCode, &status->dwCheckPoint,
                        &status->dwWaitHint};
    for (std::size_t i = 0; i < 7; ++i) {
      *targets[i] = ParseNumber(fields[first + i]);
    }
  }
  return true;
}

}  // namespace platform::service
