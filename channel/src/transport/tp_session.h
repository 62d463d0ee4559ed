// The transport session of a physical session: its transmit rings and thread, its channels,
// and the demultiplexer the receive thread feeds.
#pragma once

#include <cstdint>

#include "segment/shared_layout.h"

namespace kalvex {

// 1 when the session's rings, transmit thread and channel 0 exist.
int TransportSessionInit(std::uint32_t session);
// As owner: stops the transmit thread and closes every channel; otherwise closes the channels
// this process created. 0 when the session has no transport session.
int TransportSessionClose(std::uint32_t session, bool owner);
// The transport session of an owner that ended without closing it: its rings, channels and pool
// blocks are given back (its thread and local objects went with it), so the next open starts afresh.
void TransportSessionRelease(tp_session_record& tp);
// Closes the dedicated channels whose receive rings processes of `clientBits` created.
void ReleaseChannelsOf(tp_session_record& tp, std::uint32_t clientBits);
// In the owning process, when the line is free (no answer awaited, no write under way): writes
// the next queued record from the calling thread as far as the port takes it at once. False when
// the transmit thread must be woken: a record is left queued, or part of the text is still
// pending in the port for the thread to finish.
bool TransmitIfIdle(std::uint32_t session);
// Gives up an awaited answer whose time-out has passed: its channel goes idle and the line is
// free, unless data came within the time-out, which starts another one. Called under the
// session's critical section by whoever next needs to know whether the line is free.
void ExpireOverdueReply(tp_session_record& tp);
// Cuts received text into messages and stores each in its channel's ring; the bytes consumed.
std::uint32_t RxDemux(std::uint32_t session, const char* text, std::uint32_t length);
// Sends a command and collects its reply; the last receive result.
int SendAndReceive(std::uint32_t handle, const char* command, char* buffer, std::uint32_t size, int attempts);

// The session's records, or null for an id above 9 or a session that is not initialised.
tp_session_record* InitialisedSession(std::uint32_t session);
// The channel of an initialised session that is open, or null.
channel_record* OpenChannel(std::uint32_t handle);
// True when the channel is dedicated and its receive ring belongs to another process.
bool ForeignDedicatedChannel(std::uint32_t handle, const channel_record& channel);

// Delays that tests shorten.
struct TransportSettings {
  std::uint32_t connectionCheckTimeoutMs = 200;
  std::uint32_t connectionCheckAttempts = 10;
};
TransportSettings& kalvex_transport_settings();

}  // namespace kalvex

int KALVEX_DedChOpen(int session);
int KALVEX_DedChClose(std::uint32_t handle);
