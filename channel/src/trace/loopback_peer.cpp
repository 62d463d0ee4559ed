#include "trace/loopback_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace kalvex::trace {
namespace {

// An address as /proc/net/tcp writes it: the address word in host order, then the port.
std::string ProcAddress(const sockaddr_in& address) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X:%04X", static_cast<unsigned>(address.sin_addr.s_addr),
                static_cast<unsigned>(ntohs(address.sin_port)));
  return text;
}

}  // namespace

std::optional<uid_t> LoopbackPeerUser(int connection) {
  sockaddr_in local{};
  sockaddr_in peer{};
  socklen_t localLength = sizeof local;
  socklen_t peerLength = sizeof peer;
  if (getsockname(connection, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
      getpeername(connection, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 || peer.sin_family != AF_INET) {
    return std::nullopt;
  }
  // The client's own socket: its local end is our peer and its remote end is us.
  const std::string clientEnd = ProcAddress(peer);
  const std::string serverEnd = ProcAddress(local);
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, localAddress, remoteAddress, state, queues, timer, retransmits;
    unsigned long uid = 0;
    if (!(fields >> slot >> localAddress >> remoteAddress >> state >> queues >> timer >> retransmits >> uid)) continue;
    if (localAddress == clientEnd && remoteAddress == serverEnd) return static_cast<uid_t>(uid);
  }
  return std::nullopt;
}

}  // namespace kalvex::trace
