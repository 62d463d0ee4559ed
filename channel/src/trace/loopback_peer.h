// Who is at the other end of a loopback TCP connection, and who holds a listening port. Unix-domain
// sockets carry their peer's credentials; a TCP connection does not, but on one machine the kernel
// lists every TCP socket with the user who owns it: IPv4 sockets in /proc/net/tcp, IPv6 ones (a
// client may reach our IPv4 listener as ::ffff:127.0.0.1) in /proc/net/tcp6.
//
// Only a live row speaks for a socket: an ESTABLISHED (or, for a port's holder, LISTEN) row with a
// non-zero inode. A client that closed at once leaves a FIN_WAIT2 or TIME_WAIT row for the same
// ends whose uid column is 0 and inode 0, which belongs to no one, least of all root.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <istream>
#include <optional>
#include <string>

namespace kalvex::trace {

// The user owning the client end of the accepted IPv4 connection `connection`, or nothing when
// the system does not tell (no /proc, or the client has closed its end already): such a client
// is not to be trusted.
std::optional<uid_t> LoopbackPeerUser(int connection);

// The owner (uid column) of the live socket listed in a /proc/net/tcp or tcp6 table whose local
// and remote addresses are as given (in the table's own hexadecimal form); nothing when no live
// row has these ends.
std::optional<uid_t> OwnerInTable(std::istream& table, const std::string& localEnd, const std::string& remoteEnd);

// The owner of a socket listening on TCP port `port` (any local address) in such a table.
std::optional<uid_t> ListenerInTable(std::istream& table, std::uint16_t port);

// The user holding TCP port `port` on this machine in a listening socket, IPv4 or IPv6; nothing
// when the system does not tell.
std::optional<uid_t> PortListenerUser(std::uint16_t port);

}  // namespace kalvex::trace
