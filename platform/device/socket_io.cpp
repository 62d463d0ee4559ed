/*
 * Moves whole byte runs over a stream socket, looping over partial transfers and interrupted
 * calls, and checks the identity of the peer.
 */
#include "platform/device/socket_io.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace platform::device {

bool ReadExactlyFromSocket(void* context, std::uint8_t* bytes, std::size_t count) {
  const int socket = *static_cast<int*>(context);
  while (count > 0) {
    const ssize_t got = ::recv(socket, bytes, count, 0);
    if (got < 0 && errno == EINTR) continue;
    // Zero means the peer closed the stream, which is a failure because bytes are still owed.
    if (got <= 0) return false;
    bytes += got;
    count -= static_cast<std::size_t>(got);
  }
  return true;
}

bool SendAllToSocket(int socket, const std::vector<std::uint8_t>& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE that would end
    // the process.
    const ssize_t put = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    sent += static_cast<std::size_t>(put);
  }
  return true;
}

bool PeerIsOwnUserOrSystem(int socket) {
  ucred peer{};
  socklen_t size = sizeof peer;
  // If the credentials cannot be read, the peer is refused.
  return ::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && (peer.uid == ::geteuid() || peer.uid == 0);
}

}  // namespace platform::device
