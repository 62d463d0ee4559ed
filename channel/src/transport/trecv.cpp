// KALVEX_trecv: reads the messages of a channel's receive ring into the caller's buffer.
#include <cstring>
#include <optional>

#include "phy/kalvex_errno.h"
#include "phy/receive_line.h"
#include "ring/xrbufmng.h"
#include "segment/kalvex_common.h"
#include "segment/shared_access.h"
#include "sockets/socket_hooks.h"
#include "trace/trace.h"
#include "transport/channel_handle.h"
#include "transport/channel_ops.h"
#include "transport/tp_session.h"
#include "zul/zul.h"

using namespace kalvex;

namespace {

constexpr const char* kGroup = "tl_layer";
// Stands for "no record taken yet in this call": TakeRecords lets the next record set the verdict
// and the filter while it is in place.
constexpr std::int32_t kNoVerdict = -1;

bool IsFinal(std::int32_t verdict) { return verdict == kFinalOk || verdict == kFinalError; }

// The difference is taken as signed so that a wrap of the tick counter does no harm: with a
// deadline of 5 and a clock at 0xFFFFFFFB, 10 ms remain. A deadline that has passed gives 0.
std::uint32_t Remaining(std::uint32_t deadline) {
  const std::uint32_t now = ZulOsGetTicks();
  return static_cast<std::int32_t>(deadline - now) > 0 ? deadline - now : 0;
}

// Releases a record taken with xrbufmng_read_xbuf and leaves no record locked.
void ReleaseRecord(xrbufmng_type* ring, void* record) {
  xrbufmng_read_xbuf(ring, nullptr, record, 0);
  xrbufmng_reset_read_lock(ring);
}

// Progress of one call across its passes. The callers set `room` to the buffer size less one, so
// the terminating zero at `out[copied]` fits; `room` is also set to 0 to end their loops early.
struct ReadState {
  char* out;
  std::uint32_t room;
  std::uint32_t copied = 0;
  std::int32_t verdict = kNoVerdict;
  std::uint32_t filter;
  bool ended = false;
};

// One pass over the records present; `accept_all` reads the unsolicited ring.
void TakeRecords(xrbufmng_type* ring, std::uint32_t& partialLen, std::uint16_t& partialTid, ReadState& s,
                 std::uint32_t& deadline, std::uint32_t timeout, bool acceptAll) {
  std::uint32_t length = 0;
  void* record = xrbufmng_read_xbuf(ring, &length, nullptr, 0);
  // Later passes of KALVEX_trecv keep the verdict and so stay bound to the transaction of the
  // first record.
  bool firstOfCall = s.verdict == kNoVerdict;
  while (record != nullptr && !s.ended) {
    RxRecordHeader header{};
    std::memcpy(&header, record, sizeof header);
    // `partialLen` bytes of this record went to an earlier call. It is zeroed once a record fits,
    // so it shifts the first record only.
    const char* text = static_cast<char*>(record) + sizeof header + partialLen;
    const std::uint32_t textLength = length - sizeof header - partialLen;
    // Each record restarts the time-out, which thus limits the silence between records and not the
    // whole call.
    deadline = ZulOsGetTicks() + timeout;
    if (firstOfCall) {
      s.verdict = static_cast<std::int32_t>(header.verdict);
      s.filter = header.tid;
      firstOfCall = false;
    } else if (header.tid != s.filter) {
      // The record of another transaction stays in the ring for the next call.
      s.ended = true;
      s.room = 0;
      break;
    }
    // The record does not fit, so it stays in the ring and the offset grows. With a buffer of 11
    // and a text of 25, three calls deliver 10, 10 and 5 bytes, the offset going 10, 20, 0.
    if (textLength > s.room) {
      std::memcpy(s.out + s.copied, text, s.room);
      s.copied += s.room;
      s.out[s.copied] = '\0';
      partialLen += s.room;
      partialTid = static_cast<std::uint16_t>(s.filter);
      // The end of the answer is not delivered yet, so the caller must see -3 and not a final
      // result. The next call reads the same header again and gets the final verdict then.
      if (IsFinal(s.verdict)) s.verdict = kResponseData;
      s.room = 0;
      s.ended = true;
      xrbufmng_reset_read_lock(ring);
      return;
    }
    partialLen = 0;
    partialTid = 0;
    // Data records join with each other and with the final record that closes them. Another change
    // of verdict, such as an unsolicited text after data, ends the call and leaves that record in
    // the ring.
    const bool continues = acceptAll || static_cast<std::int32_t>(header.verdict) == s.verdict ||
                           (s.verdict == kResponseData && IsFinal(static_cast<std::int32_t>(header.verdict)));
    if (!continues) {
      s.ended = true;
      s.room = 0;
      xrbufmng_reset_read_lock(ring);
      return;
    }
    std::memcpy(s.out + s.copied, text, textLength);
    s.copied += textLength;
    s.room -= textLength;
    s.out[s.copied] = '\0';
    // Stops even if more records are present, so the next answer is not appended to this one.
    if (!acceptAll && IsFinal(static_cast<std::int32_t>(header.verdict))) {
      s.verdict = static_cast<std::int32_t>(header.verdict);
      s.ended = true;
      ReleaseRecord(ring, record);
      return;
    }
    record = xrbufmng_read_xbuf(ring, &length, record, 0);
  }
  xrbufmng_reset_read_lock(ring);
}

int ReadUnsolicited(channel_record& channel, char* buffer, std::uint32_t size) {
  auto* ring = static_cast<xrbufmng_type*>(kalvex_pool_pointer(LoadShared(channel.unsol_ring), sizeof(xrbufmng_type)));
  buffer[0] = '\0';
  if (ring == nullptr) return 0;
  std::uint16_t partialTid = LoadShared(channel.unsol_partial_tid);
  const std::uint32_t timeout = LoadShared(channel.timeout);
  ReadState s{buffer, size - 1, 0, kNoVerdict, partialTid};
  std::uint32_t deadline = ZulOsGetTicks() + timeout;
  while (s.room > 0 && Remaining(deadline) > 0) {
    ZulOsSem* lock = obtain_xrbuf_sema(ring);
    if (lock == nullptr) break;
    const std::uint32_t before = s.copied;
    s.ended = false;
    // The first record of each pass sets the filter anew, so texts of different transactions can
    // be joined when they arrive in separate passes.
    s.verdict = kNoVerdict;
    TakeRecords(ring, channel.unsol_partial_len, partialTid, s, deadline, timeout, true);
    release_xrbuf_sema(ring, lock);
    // Waits only after an empty pass and with the ring released, so that a writer can get in. The
    // call therefore goes on collecting until the time-out passes in silence or the room is used
    // up.
    if (s.copied == before && !wait_xrbuf_revent(ring, Remaining(deadline))) break;
  }
  StoreShared(channel.unsol_partial_tid, partialTid);
  return static_cast<int>(s.copied);
}

}  // namespace

// Returns 0 for a final OK, -2 for a final error, -3 when the text so far is not the end of the
// answer, the byte count for an unsolicited text, and -1 with the error number set otherwise.
int KALVEX_trecv(std::uint32_t handle, char* buffer, std::uint32_t size, std::uint32_t* transactionId) {
  if (transactionId != nullptr) *transactionId = 0;
  if (buffer == nullptr || size == 0) {
    KALVEX_trace(KALVEX_TRACE_ERROR, kGroup, "KALVEX_trecv, Invalid RX buffer");
    SetErrno(KALVEX_ERR_INVALID_RX_BUFFER);
    return -1;
  }
  channel_record* channel = OpenChannel(handle);
  if (channel == nullptr) {
    KALVEX_trace(KALVEX_TRACE_ERROR, kGroup, "KALVEX_trecv, invalid channel ID %u", handle);
    SetErrno(KALVEX_ERR_INVALID_CHANNEL_ID);
    return -1;
  }
  if (ForeignDedicatedChannel(handle, *channel)) {
    KALVEX_trace(KALVEX_TRACE_ERROR, kGroup, "KALVEX_trecv, Trying to use other applications dedicated channel");
    SetErrno(KALVEX_ERR_INVALID_CHANNEL_ID);
    return -1;
  }
  // Without a ring of its own for unsolicited text, such a handle reads the ordinary receive ring
  // below.
  if (HandleUnsolicited(handle) && LoadShared(channel->unsol_ring) != 0) return ReadUnsolicited(*channel, buffer, size);
  if (HandleChannel(handle) != 0 && IsSocketId(HandleTid(handle))) {
    // A socket's records carry its id as their transaction id: the caller gets it like any other filter.
    if (transactionId != nullptr) *transactionId = HandleTid(handle);
    return SocketReceive(*channel, handle, buffer, size);
  }

  xrbufmng_type* ring = &channel->rx_rbufmng;
  std::uint16_t partialTid = LoadShared(channel->partial_tid);
  const std::uint32_t timeout = LoadShared(channel->timeout);
  ReadState s{buffer, size - 1, 0, kNoVerdict, partialTid};
  buffer[0] = '\0';
  std::uint32_t deadline = ZulOsGetTicks() + timeout;
  // Taken at the first wait: in the owning process this reader then reads the line itself.
  std::optional<ReaderLine> line;
  // Unsolicited text has no final record to wait for, so one pass that copied some is enough;
  // response data keeps the loop waiting for its final verdict.
  while (s.room > 0 && Remaining(deadline) > 0 && !s.ended && !(s.copied > 0 && s.verdict == kUnsolicited)) {
    ZulOsSem* lock = obtain_xrbuf_sema(ring);
    if (lock == nullptr) break;
    const std::uint32_t before = s.copied;
    const std::int32_t verdictBefore = s.verdict;
    // `partial_len` is changed directly in the shared record, so this must happen while the ring's
    // semaphore is held.
    TakeRecords(ring, channel->partial_len, partialTid, s, deadline, timeout, false);
    release_xrbuf_sema(ring, lock);
    // After any progress the ring is looked at again before waiting. The verdict counts too, since
    // a record without text changes only that.
    if (s.copied != before || s.verdict != verdictBefore || s.ended) continue;
    if (!line) {
      line.emplace(HandleSession(handle));
      // The thread may have stored this reader's text as it let go of the line: looked at first.
      if (line->held()) continue;
    }
    // The result of the wait is not needed: the loop condition checks the deadline, and the next
    // pass finds whatever came.
    if (!line->held() || !line->Receive(Remaining(deadline))) wait_xrbuf_revent(ring, Remaining(deadline));
  }
  line.reset();
  StoreShared(channel->partial_tid, partialTid);
  if (transactionId != nullptr) *transactionId = s.filter;
  if (s.copied > 0) KALVEX_trace(KALVEX_TRACE_DEBUG, kGroup, "KALVEX_trecv, got message with trans_id %u, length %u", s.filter, s.copied);
  KALVEX_trace_ascii(KALVEX_TRACE_DEBUG, kGroup, "KALVEX_trecv receive buffer: %s", buffer);
  switch (s.verdict) {
    case kFinalOk:
      KALVEX_trace(KALVEX_TRACE_DEBUG, kGroup, "KALVEX_trecv, rx_verdict_ok");
      return 0;
    case kFinalError:
      KALVEX_trace(KALVEX_TRACE_DEBUG, kGroup, "KALVEX_trecv, rx_verdict_error");
      return -2;
    case kUnsolicited:
      KALVEX_trace(KALVEX_TRACE_DEBUG, kGroup, "KALVEX_trecv, unsolicited");
      return static_cast<int>(s.copied);
    default:
      // No room means a full buffer or a record that could not be joined. Response data with room
      // left means the final record did not come in time: the call returns -1, although the buffer
      // holds the text received so far.
      if (s.verdict == kResponseData && s.room == 0) {
        KALVEX_trace(KALVEX_TRACE_DEBUG, kGroup, "KALVEX_trecv, intermediate");
        return -3;
      }
      KALVEX_trace(KALVEX_TRACE_ERROR, kGroup, "KALVEX_trecv, timeout");
      SetErrno(KALVEX_ERR_TIMEOUT);
      return -1;
  }
}

int KALVEX_recv(std::uint32_t handle, char* buffer, std::uint32_t size) { return KALVEX_trecv(handle, buffer, size, nullptr); }
