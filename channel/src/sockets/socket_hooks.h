// What the channel layer asks of the tunnelled sockets of a channel.
#pragma once

#include <cstdint>

#include "segment/shared_layout.h"

namespace kalvex {

// The channel's slot record for a socket id, or null when no slot holds it.
socket_record* FindSocket(channel_record& channel, std::uint32_t socketId);
// Frees every socket of a closing channel (no disconnect text is sent).
void ReleaseChannelSockets(channel_record& channel);
// Writes a downlink message into its socket's ring; drops it when the socket takes no downlink.
void DeliverToSocket(channel_record& channel, std::uint32_t channelNumber, std::uint32_t socketId, std::uint16_t seq,
                     const char* text, std::uint32_t length);
// The socket branch of KALVEX_trecv.
int SocketReceive(channel_record& channel, std::uint32_t handle, char* buffer, std::uint32_t size);
// Checks uplink data and builds its ring text; the bytes to reserve, or -1 after a refusal.
int SocketUplinkReserve(channel_record& channel, std::uint32_t channelNumber, std::uint32_t socketId, int length);
// Writes the uplink text (everything after the channel prefix, marker and id) at `out`; its end.
char* SocketUplinkText(channel_record& channel, std::uint32_t socketId, const char* data, int length, char* out);

}  // namespace kalvex
