// The socket side of a device: whole records in and out of a stream socket, and the check that
// the other end is our own user (or the system).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::device {

// `context` points at the socket (an int); true once `count` bytes came, false at the end of the
// stream or on an error. Fits device_wire.h's ReadExactly.
bool ReadExactlyFromSocket(void* context, std::uint8_t* bytes, std::size_t count);
bool SendAllToSocket(int socket, const std::vector<std::uint8_t>& bytes);
// The peer of a connected local socket runs as the effective user or as root.
bool PeerIsOwnUserOrSystem(int socket);

}  // namespace platform::device
