// Who is at the other end of a loopback TCP connection. Unix-domain sockets carry their peer's
// credentials; a TCP connection does not, but on one machine the kernel lists every TCP socket
// with the user who owns it: IPv4 sockets in /proc/net/tcp, IPv6 ones (a client may reach our
// IPv4 listener as ::ffff:127.0.0.1) in /proc/net/tcp6.
#pragma once

#include <sys/types.h>

#include <istream>
#include <optional>
#include <string>

namespace kalvex::trace {

// The user owning the client end of the accepted IPv4 connection `connection`, or nothing when
// the system does not tell (no /proc, or the client is gone already): such a client is not to be
// trusted.
std::optional<uid_t> LoopbackPeerUser(int connection);

// The owner (uid column) of the socket listed in a /proc/net/tcp or tcp6 table whose local and
// remote addresses are as given (in the table's own hexadecimal form); nothing when not listed.
std::optional<uid_t> OwnerInTable(std::istream& table, const std::string& localEnd, const std::string& remoteEnd);

}  // namespace kalvex::trace
