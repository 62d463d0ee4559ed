#include "trace/loopback_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <functional>
#include <sstream>

#include "platform/fs/input_file.h"

namespace kalvex::trace {
namespace {

// The kernel's TCP states, as the tables write them.
constexpr const char* kEstablished = "01";
constexpr const char* kListening = "0A";

struct TableRow {
  std::string localAddress;
  std::string remoteAddress;
  std::string state;
  unsigned long uid = 0;
  unsigned long inode = 0;
};

// Calls `found` on each row of a table (after its heading) until it answers true; the row's uid
// then, or nothing when no row was found.
std::optional<uid_t> FindRow(std::istream& table, const std::function<bool(const TableRow&)>& found) {
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, queues, timer, retransmits, timeout;
    TableRow row;
    if (!(fields >> slot >> row.localAddress >> row.remoteAddress >> row.state >> queues >> timer >> retransmits >>
          row.uid >> timeout >> row.inode)) {
      continue;
    }
    if (found(row)) return static_cast<uid_t>(row.uid);
  }
  return std::nullopt;
}

// A socket some process still holds: a row of a connection gone, or one being torn down, lists
// inode 0 and uid 0 whoever made it.
bool Live(const TableRow& row, const char* state) { return row.state == state && row.inode != 0; }

// The port of an address as the tables write it ("0100007F:10F8").
std::optional<std::uint16_t> PortOf(const std::string& address) {
  const std::size_t colon = address.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  unsigned port = 0;
  if (std::sscanf(address.c_str() + colon + 1, "%4X", &port) != 1) return std::nullopt;
  return static_cast<std::uint16_t>(port);
}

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

// A kernel table read whole at once (a read line by line could see rows move between reads).
std::istringstream Table(const char* file) {
  std::string text;
  platform::fs::ReadInputFile(file, text);
  return std::istringstream(text);
}

}  // namespace

std::optional<uid_t> OwnerInTable(std::istream& table, const std::string& localEnd, const std::string& remoteEnd) {
  return FindRow(table, [&](const TableRow& row) {
    return Live(row, kEstablished) && row.localAddress == localEnd && row.remoteAddress == remoteEnd;
  });
}

std::optional<uid_t> ListenerInTable(std::istream& table, std::uint16_t port) {
  return FindRow(table, [&](const TableRow& row) { return Live(row, kListening) && PortOf(row.localAddress) == port; });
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
  std::istringstream ipv4 = Table("/proc/net/tcp");
  if (auto owner = OwnerInTable(ipv4, ProcAddress(peer), ProcAddress(local))) return owner;
  std::istringstream ipv6 = Table("/proc/net/tcp6");
  return OwnerInTable(ipv6, ProcMappedAddress(peer), ProcMappedAddress(local));
}

std::optional<uid_t> PortListenerUser(std::uint16_t port) {
  std::istringstream ipv4 = Table("/proc/net/tcp");
  if (auto owner = ListenerInTable(ipv4, port)) return owner;
  std::istringstream ipv6 = Table("/proc/net/tcp6");
  return ListenerInTable(ipv6, port);
}

}  // namespace kalvex::trace
