// The trace server thread: accepts loopback connections and traces what clients send.
#pragma once

#include <cstdint>

namespace kalvex::trace {

constexpr int kMaxClients = 16;      // the server's client table
constexpr int kReceiveBuffer = 512;  // one read per readable client, zero-terminated

// Starts the server thread unless one runs; it listens on 127.0.0.1:port.
void StartServer(std::uint16_t port);
// Ends the server thread and waits for it.
void StopServer();
std::uint16_t WaitListening(std::uint32_t milliseconds);
int ServerThreadId();

}  // namespace kalvex::trace
