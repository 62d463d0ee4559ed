// Physical sessions: one connection to a modem port, owned by the first process that opens its
// name and attached to by the others.
#pragma once

#include <cstdint>

namespace kalvex {

// Closes this process's part of a session: the owner stops the receive thread and closes the
// port. 1 closed or detached, 0 when this process is not attached.
int ClosePhysicalSession(std::uint32_t session);
// Closes what this process holds of every session (library unload).
void CloseAllPhysicalSessions();
// The transport's trace for session 0, as tracing starts and stops.
void StartSessionTrace();
void StopSessionTrace();

struct SessionSettings {
  std::uint32_t closeSettleMs = 200;
  std::uint32_t baudSwitchSettleMs = 20;
};
SessionSettings& kalvex_session_settings();

}  // namespace kalvex

int KALVEX_SessionOpen(const char* name, const char* options);
int KALVEX_SessionOptions(int session, const char* option);
int KALVEX_SessionClose(int session);
int KALVEX_RequestBaudrate(int session, int rate);
