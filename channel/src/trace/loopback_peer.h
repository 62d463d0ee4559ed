// Who is at the other end of a loopback TCP connection. Unix-domain sockets carry their peer's
// credentials; a TCP connection does not, but on one machine the kernel lists every TCP socket
// with the user who owns it.
#pragma once

#include <sys/types.h>

#include <optional>

namespace kalvex::trace {

// The user owning the client end of the accepted IPv4 connection `connection`, or nothing when
// the system does not tell (no /proc, or the client is gone already).
std::optional<uid_t> LoopbackPeerUser(int connection);

}  // namespace kalvex::trace
