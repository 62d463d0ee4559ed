#include "trace/loopback_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace kalvex::trace {
namespace {

// An IPv4 address as /proc/net/tcp writes it: the address word in host order, then the port.
std::string ProcAddress(const sockaddr_in& address) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X:%04X", static_cast<unsigned>(address.sin_addr.s_addr),
                static_cast<unsigned>(ntohs(address.sin_port)));
  return text;
}

// The same address as /proc/net/tcp6 lists an IPv6 socket's ::ffff:a.b.c.d: four words in host
// order, the third holding the 0xffff marker.
std::string ProcMappedAddress(const sockaddr_in& address) {
  char text[40];
  std::snprintf(text, sizeof text, "0000000000000000%08X%08X:%04X", static_cast<unsigned>(htonl(0x0000FFFFu)),
                static_cast<unsigned>(address.sin_addr.s_addr), static_cast<unsigned>(ntohs(address.sin_port)));
  return text;
}

std::optional<uid_t> OwnerInFile(const char* file, const std::string& localEnd, const std::string& remoteEnd) {
  std::ifstream table(file);
  return OwnerInTable(table, localEnd, remoteEnd);
}

}  // namespace

std::optional<uid_t> OwnerInTable(std::istream& table, const std::string& localEnd, const std::string& remoteEnd) {
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, localAddress, remoteAddress, state, queues, timer, retransmits;
    unsigned long uid = 0;
    if (!(fields >> slot >> localAddress >> remoteAddress >> state >> queues >> timer >> retransmits >> uid)) continue;
    if (localAddress == localEnd && remoteAddress == remoteEnd) return static_cast<uid_t>(uid);
  }
  return std::nullopt;
}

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
  if (auto owner = OwnerInFile("/proc/net/tcp", ProcAddress(peer), ProcAddress(local))) return owner;
  return OwnerInFile("/proc/net/tcp6", ProcMappedAddress(peer), ProcMappedAddress(local));
}

}  // namespace kalvex::trace
