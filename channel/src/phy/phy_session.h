// Physical sessions: one connection to a modem port, owned by the first process that opens its
// name and attached to by the others.
#pragma once

#include <cstdint>

#include "segment/shared_layout.h"

namespace kalvex {

// Closes this process's part of a session: the owner stops the receive thread and closes the
// port. 1 closed or detached, 0 when this process is not attached.
int ClosePhysicalSession(std::uint32_t session);
// Closes what this process holds of every session (library unload).
void CloseAllPhysicalSessions();
// A session record made free (name, owner, attach mask, stop request, index, in use).
void ClearRecord(ph_session_record& record);
// The receive thread's stack and buffer back to the pool.
void FreeReceiveResources(ph_session_record& record);
// What processes that ended without unloading the library held: a session they owned is freed
// (the next open starts it afresh), their bits leave the attach masks and their dedicated
// channels are closed. Runs under "ss_sema".
void ReleaseDeadClients(shared_segment& segment, std::uint32_t deadBits);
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
