// The channel calls every process may make on a session's channels.
#pragma once

#include <cstdint>

#include "segment/shared_layout.h"

int KALVEX_tsend(std::uint32_t handle, const char* data, int length, std::uint32_t* transactionId);
int KALVEX_send(std::uint32_t handle, const char* data, int length);
int KALVEX_trecv(std::uint32_t handle, char* buffer, std::uint32_t size, std::uint32_t* transactionId);
int KALVEX_recv(std::uint32_t handle, char* buffer, std::uint32_t size);
int KALVEX_set_timeout(std::uint32_t handle, std::uint32_t milliseconds);
int KALVEX_FlushReceiveBuffer(std::uint32_t handle);
int KALVEX_SplitUnsolicited(std::uint32_t handle);
int KALVEX_ConnectionCheck(std::uint32_t handle);
int KALVEX_ChannelModify(std::uint32_t handle, const char* options);

namespace kalvex {
// The header of a receive ring record; the message text follows.
struct RxRecordHeader {
  std::uint32_t verdict;
  std::uint16_t tid;
  std::uint16_t seq;
};
static_assert(sizeof(RxRecordHeader) == 8);

// Channel record set-up and release; the key names the ring's semaphore and event.
bool ChannelInit(channel_record& channel, std::uint32_t key);
void ChannelClose(channel_record& channel);
}  // namespace kalvex
