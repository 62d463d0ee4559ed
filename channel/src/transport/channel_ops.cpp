// Channel options, the connection check and the send-and-receive exchange.
#include <cstdio>
#include <cstring>

#include "gti/gti_parse.h"
#include "phy/kalvex_errno.h"
#include "ring/xrbufmng.h"
#include "segment/kalvex_common.h"
#include "segment/shared_access.h"
#include "trace/trace.h"
#include "transport/channel_handle.h"
#include "transport/channel_ops.h"
#include "transport/tp_session.h"
#include "util/str_case.h"
#include "zul/zul.h"

using namespace kalvex;

namespace {

constexpr const char* kGroup = "tl_layer";
constexpr const char* kChannelConfigCheck = "at@gticom:gti_channel_config[0,9].ch_mode??";
constexpr std::uint32_t kFlushStepMs = 100;

}  // namespace

// Sends the command and gathers the reply in pieces, returning the last receive result. Only -1
// leads to another attempt; with no attempts allowed the result is -1 and the buffer is untouched.
// The size must be at least 1.
int kalvex::SendAndReceive(std::uint32_t handle, const char* command, char* buffer, std::uint32_t size, int attempts) {
  int result = -1;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    // Drops what a failed attempt left behind, so that its text does not precede the new reply.
    buffer[0] = '\0';
    if (KALVEX_send(handle, command, static_cast<int>(std::strlen(command))) < 0) {
      result = -1;
    } else {
      std::uint32_t used = 0;
      do {
        // Each piece lands on the terminator of the text so far: after "AB" the next one starts at
        // offset 2 with size - 2 bytes left. The loop goes on after a positive result or -3 and
        // ends when only the terminator still fits.
        result = KALVEX_recv(handle, buffer + used, size - used);
        used = static_cast<std::uint32_t>(std::strlen(buffer));
      } while ((result > 0 || result == -3) && used + 1 < size);
    }
    if (result != -1) break;
  }
  return result;
}

int KALVEX_set_timeout(std::uint32_t handle, std::uint32_t milliseconds) {
  channel_record* channel = OpenChannel(handle);
  if (channel == nullptr) {
    KALVEX_trace(KALVEX_TRACE_ERROR, kGroup, "KALVEX_set_timeout, invalid channel ID %u", handle);
    SetErrno(KALVEX_ERR_INVALID_CHANNEL_ID);
    return -1;
  }
  if (milliseconds == 0) {
    KALVEX_trace(KALVEX_TRACE_ERROR, kGroup, "KALVEX_set_timeout, invalid timeout %u ms", milliseconds);
    SetErrno(KALVEX_ERR_INVALID_TIMEOUT);
    return -1;
  }
  StoreShared(channel->timeout, milliseconds);
  return 0;
}

// Returns 0 without touching anything when this client does not own the ring, so 0 does not prove
// that it was emptied.
int KALVEX_FlushReceiveBuffer(std::uint32_t handle) {
  channel_record* channel = OpenChannel(handle);
  if (channel == nullptr) return -1;
  xrbufmng_type* ring = &channel->rx_rbufmng;
  if (LoadShared(ring->owner_id) != kalvex_client_bit()) return 0;
  // Goes on until one 100 ms wait returns 0, so that text still arriving is discarded with the
  // rest.
  while (wait_xrbuf_revent(ring, kFlushStepMs) != 0) {
  }
  ZulOsSem* lock = obtain_xrbuf_sema(ring);
  if (lock == nullptr) return -1;
  xrbmng_reset_buffer(ring);
  // The partly collected message belongs to the discarded data; left in place, it would be joined
  // to the next text received. It is cleared under the same lock as the ring.
  channel->partial_len = 0;
  StoreShared(channel->partial_tid, 0);
  release_xrbuf_sema(ring, lock);
  return 0;
}

// Gives the channel a second ring for unsolicited text and returns the handle with bit 23 set, so
// 0x30000002 becomes 0x30800002. A channel that already has such a ring is refused with -1.
int KALVEX_SplitUnsolicited(std::uint32_t handle) {
  channel_record* channel = OpenChannel(handle);
  if (channel == nullptr || LoadShared(channel->unsol_ring) != 0) return -1;
  // One block holds the ring's header and, right behind it, its buffer, so a single free releases
  // both.
  void* block = kalvex_shared_malloc(sizeof(xrbufmng_type) + CHANNEL_RXBUFFER_SIZE);
  if (block == nullptr) return -1;
  auto* ring = static_cast<xrbufmng_type*>(block);
  std::memset(ring, 0, sizeof *ring);
  xrbufmng_init(ring, static_cast<char*>(block) + sizeof(xrbufmng_type), CHANNEL_RXBUFFER_SIZE, 0);
  // The session is part of the names, so channels of two sessions never share a lock.
  char sema[32];
  char event[32];
  std::snprintf(sema, sizeof sema, "rx_sema_unsol%u_%u", HandleChannel(handle), HandleSession(handle));
  std::snprintf(event, sizeof event, "rx_event_unsol%u_%u", HandleChannel(handle), HandleSession(handle));
  if (xrbufmng_init_locks(ring, sema, event) == 0) {
    kalvex_shared_mfree(block);
    return -1;
  }
  channel->unsol_partial_len = 0;
  StoreShared(channel->unsol_partial_tid, 0);
  // Stored last, when the ring, its locks and the partial state are ready, because a non-zero
  // value tells others that the ring exists. It is a pool offset, since processes may map shared
  // memory at different addresses.
  StoreShared(channel->unsol_ring, kalvex_pool_offset(ring));
  return static_cast<int>(handle | (1u << 23));
}

// Pings the target by asking for the channel modes and refreshes the stored modes from the answer.
// An error reply also counts as a live connection and returns 0; only silence or a failed flush or
// open gives -1.
int KALVEX_ConnectionCheck(std::uint32_t handle) {
  channel_record* channel = OpenChannel(handle);
  if (channel == nullptr) return -1;
  if (KALVEX_FlushReceiveBuffer(handle) != 0) {
    KALVEX_trace(KALVEX_TRACE_ERROR, kGroup, "ConnectionCheck, could not flush receive-buffer");
    return -1;
  }
  const std::uint32_t c = HandleChannel(handle);
  KALVEX_trace(KALVEX_TRACE_INFO, kGroup, "ConnectionCheck, ping channel %u", c);
  tp_session_record* tp = InitialisedSession(HandleSession(handle));
  channel_record& channel0 = tp->channels[0];
  const std::uint32_t savedTimeout = LoadShared(channel0.timeout);
  StoreShared(channel0.timeout, kalvex_transport_settings().connectionCheckTimeoutMs);
  char reply[200];
  const int result = SendAndReceive(handle, kChannelConfigCheck, reply, sizeof reply,
                                    static_cast<int>(kalvex_transport_settings().connectionCheckAttempts));
  // Restored before the result is examined, so that no return path leaves the ping's time-out in
  // force.
  StoreShared(channel0.timeout, savedTimeout);
  if (result == -1) {
    KALVEX_trace(KALVEX_TRACE_ERROR, kGroup, "ConnectionCheck, target did not respond to ping, result is -1");
    return -1;
  }
  if (result == 0) {
    KALVEX_trace(KALVEX_TRACE_INFO, kGroup, "ConnectionCheck, target respond OK to at@gti_channel_config[0,9].ch_mode??");
    // Zeroed first, so a value that the reply lacks reads as mode 0.
    std::uint8_t modes[10] = {};  // "%qu" stores one byte per value
    KALVEX_slookup("ch_mode", "%qu[10]", reply, modes);
    for (std::uint32_t i = 0; i < kChannels; ++i) {
      StoreShared(tp->channels[i].ch_mode, modes[i]);
      StoreShared(tp->channels[i].mux, 1);
    }
    // The loop above set the flag for every channel; channel 0 is the exception.
    StoreShared(tp->channels[0].mux, 0);
  } else {
    KALVEX_trace(KALVEX_TRACE_INFO, kGroup,
                 "ConnectionCheck, target respond ERROR to at@gti_channel_config[0,9].ch_mode??");
    for (channel_record& each : tp->channels) {
      StoreShared(each.ch_mode, 0);
      StoreShared(each.mux, 0);
    }
  }
  // Turns off the target's command echo. The result is ignored, as the ping has already settled
  // the outcome.
  SendAndReceive(handle, "ate0", reply, sizeof reply, 1);
  return 0;
}

// Returns a new handle that the caller must use from then on, as the priority is recorded nowhere
// else. An option left out means normal, not unchanged. With PIPE and HIGH, 0x30000002 becomes
// 0x3A000002.
int KALVEX_ChannelModify(std::uint32_t handle, const char* options) {
  char cut[100] = {};
  char upper[128] = {};
  // At most 99 characters are looked at; the zeroed array supplies the terminator that strncpy
  // leaves out when it cuts.
  std::strncpy(cut, options != nullptr ? options : "", 99);
  kalvex_str_to_upperlower(1, upper, cut);
  std::uint32_t mode = kModeNormal;
  if (std::strstr(upper, "CHANNEL_MODE=PIPE")) mode = kModePipe;
  // Must follow the PIPE test: "CHANNEL_MODE=PIPE_PROG" contains the shorter text and matches
  // both, so the later assignment has to win.
  if (std::strstr(upper, "CHANNEL_MODE=PIPE_PROG")) mode = kModePipeProg;
  std::uint32_t priority = kPrioNormal;
  if (std::strstr(upper, "TX_PRIORITY=LOW")) priority = kPrioLow;
  if (std::strstr(upper, "TX_PRIORITY=HIGH")) priority = kPrioHigh;
  const std::uint32_t c = HandleChannel(handle);
  channel_record* channel = OpenChannel(handle);
  if (channel == nullptr || c == 0) {
    KALVEX_trace(KALVEX_TRACE_ERROR, kGroup, "KALVEX_ChannelModify, invalid channel ID %u", handle);
    SetErrno(KALVEX_ERR_INVALID_CHANNEL_ID);
    return -1;
  }
  if (mode != HandleMode(handle)) {
    char command[64];
    std::snprintf(command, sizeof command, "at@gticom:gti_channel_config[%u].ch_mode=%u", c, mode);
    char reply[200];
    // The session bits alone form a handle for channel 0, so the command does not travel on the
    // channel being changed.
    if (SendAndReceive(HandleSession(handle), command, reply, sizeof reply, 1) != 0) {
      KALVEX_trace(KALVEX_TRACE_ERROR, kGroup, "KALVEX_ChannelModify, failed to set ch_mode for channel %u", c);
      return -1;
    }
    // Recorded only once the target has accepted the mode, so a refusal leaves the record and the
    // caller's handle as they were.
    StoreShared(channel->ch_mode, mode);
    handle = WithMode(handle, mode);
  }
  return static_cast<int>(WithPriority(handle, priority));
}
