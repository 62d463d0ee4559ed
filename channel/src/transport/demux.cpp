// The demultiplexer: cuts received text into messages, routes each to its channel, matches
// final responses with the command in flight and stores the message in the channel's ring.
#include <cctype>
#include <cstring>
#include <string_view>

#include "ring/xrbufmng.h"
#include "segment/kalvex_common.h"
#include "segment/shared_access.h"
#include "sockets/socket_hooks.h"
#include "trace/trace.h"
#include "transport/channel_handle.h"
#include "transport/channel_ops.h"
#include "transport/reply_line.h"
#include "transport/tp_session.h"
#include "zul/critical_section_guard.h"
#include "zul/zul.h"

namespace kalvex {
namespace {

constexpr const char* kGroup = "tl_layer";

// The cast keeps bytes above 127 from reaching isdigit as negative values, which is undefined.
bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Bit c set when channel c multiplexes (its lines carry "@<c>" prefixes of their own).
std::uint32_t MuxMask(const tp_session_record& tp) {
  // Read afresh from shared memory for each line, so a channel that changes its mux setting
  // affects the very next line classified.
  std::uint32_t mask = 0;
  for (std::uint32_t c = 0; c < kChannels; ++c) {
    if (LoadShared(tp.channels[c].mux) != 0) mask |= 1u << c;
  }
  return mask;
}

// Offsets index the text given to RxDemux; textStart to textEnd is half open, so equal values mean
// a message without text.
struct Message {
  std::uint32_t channel = 0;
  std::uint32_t verdict = kUnsolicited;
  std::uint32_t tid = 0;
  std::uint32_t textStart = 0;
  std::uint32_t textEnd = 0;
  std::uint32_t end = 0;  // where the next message begins
};

void Store(tp_session_record& tp, std::uint32_t session, const Message& m, const char* text) {
  // A message for a channel that is not open is dropped here, and RxDemux still moves past it.
  if ((LoadShared(tp.channel_mask) & (1u << m.channel)) == 0) return;
  channel_record& channel = tp.channels[m.channel];
  const char* body = text + m.textStart;
  std::uint32_t length = m.textEnd - m.textStart;
  std::uint16_t seq = 0;
  // With "@1,5,12,abc" on a multiplexing channel the classifier takes tid 5 and leaves ",12,abc";
  // this step makes seq 12 and the body "abc".
  if (m.verdict == kUnsolicited && length >= 2 && body[0] == ',' && IsDigit(body[1])) {
    std::uint32_t i = 1;
    std::uint32_t number = 0;
    while (i < length && IsDigit(body[i])) number = number * 10 + static_cast<std::uint32_t>(body[i++] - '0');
    // Numbers above 65535 wrap, so 65537 is stored as 1.
    seq = static_cast<std::uint16_t>(number);
    if (i < length) ++i;  // the separator after the number
    body += i;
    length -= i;
  }
  if (m.channel != 0 && IsSocketId(m.tid)) {
    DeliverToSocket(channel, m.channel, m.tid, seq, body, length);
    return;
  }
  xrbufmng_type* ring = &channel.rx_rbufmng;
  // Without a ring of its own for unsolicited messages, the channel keeps them in the same ring as
  // its responses.
  if (m.verdict == kUnsolicited) {
    void* unsolicited = kalvex_pool_pointer(LoadShared(channel.unsol_ring), sizeof(xrbufmng_type));
    if (unsolicited != nullptr) ring = static_cast<xrbufmng_type*>(unsolicited);
  }
  ZulOsSem* lock = obtain_xrbuf_sema(ring);
  if (lock == nullptr) return;
  // The ring's semaphore stays held from here to xrbufmng_write_end, so both ways out must release
  // it.
  auto* record = static_cast<char*>(xrbufmng_write_begin(ring, length + sizeof(RxRecordHeader), XRBUF_NO_DROP));
  if (record == nullptr) {
    release_xrbuf_sema(ring, lock);
    KALVEX_trace(KALVEX_TRACE_ERROR, kGroup, "rx_demux, Ringbuffer full, lost data for channel %u", m.channel);
    return;
  }
  // The verdict travels in the header because a muxed OK or ERROR has no text; its record is these
  // 8 bytes alone.
  const RxRecordHeader header{m.verdict, static_cast<std::uint16_t>(m.tid), seq};
  std::memcpy(record, &header, sizeof header);
  std::memcpy(record + sizeof header, body, length);
  xrbufmng_write_end(record, length + sizeof header);
  release_xrbuf_sema(ring, lock);
  KALVEX_trace(KALVEX_TRACE_DEBUG, kGroup, "rx_demux, %u bytes written to ringbuffer for channel %u", length, m.channel);
  // Signalled last, so a woken reader finds the record finished and the lock free.
  set_xrbuf_revent(ring);
  (void)session;
}

// Updates the channel for a final response; releases the transmit thread after the last one.
void OnFinal(tp_session_record& tp, channel_record& channel, std::uint32_t c, std::uint32_t tid, std::uint32_t stateBefore) {
  KALVEX_trace(KALVEX_TRACE_DEBUG, kGroup, "rx_demux, got final response for tid %u on channel %u", tid, c);
  const std::uint32_t inFlight = LoadShared(channel.in_flight);
  // A final with another tid, or on a channel that was idle, leaves the command in flight and the
  // waiting channel untouched.
  if (stateBefore == kStateIdle || tid != HandleTid(inFlight)) return;
  const std::uint32_t expected = HandleSubCount(inFlight);
  if (expected <= 1) {
    // These stores come before the event, so the transmit thread sees a free line when it wakes.
    StoreShared(channel.in_flight, 0);
    StoreShared(channel.state, kStateIdle);
    StoreShared(tp.waiting_channel, kNoWaitingChannel);
    ZulOsEventSet(&tp.rx_tx_sync);
    KALVEX_trace(KALVEX_TRACE_DEBUG, kGroup,
                 "rx_demux, got final response for all commands on channel %u,ch_state_unsolicited", c);
  } else {
    // Several commands sent together each get a final: with tid 7 and count 3, this one leaves the
    // tid after 7 and count 2. The channel stays the waiting one.
    StoreShared(channel.in_flight, WithSubCount(WithTid(inFlight, NextTid(tid)), expected - 1));
    StoreShared(channel.state, kStateData);
  }
}

// Collects one message from `start`; false when its first line is not complete yet.
bool CollectMessage(tp_session_record& tp, const char* text, std::uint32_t length, std::uint32_t start, Message& m) {
  std::uint32_t p = start;
  bool first = true;
  m = Message{};
  m.textStart = start;
  while (p < length) {
    // Leading line ends are skipped for classification but stay in an unmuxed message's text, so
    // "\r\nOK\r\n" counts as one line.
    std::uint32_t q = p;
    while (q < length && (text[q] == '\r' || text[q] == '\n')) ++q;
    const char* lf = static_cast<const char*>(std::memchr(text + q, '\n', length - q));
    // An unfinished first line returns before any shared state changes, so it can be collected
    // again later. An unfinished later line just ends the message before it.
    if (lf == nullptr) {
      if (first) return false;
      break;
    }
    const std::uint32_t lineEnd = static_cast<std::uint32_t>(lf - text) + 1;
    const ReplyLine line = ClassifyReplyLine(std::string_view(text + q, lineEnd - q), LoadShared(tp.waiting_channel), MuxMask(tp));
    const std::uint32_t c = line.followsMessage ? (first ? 0 : m.channel) : line.channel;
    if (line.muxed) {
      // A muxed line always begins its own message. p has not moved, so "@1,5 abc\r\n@1,5 OK\r\n"
      // gives "abc\r\n" first, then an empty final.
      if (!first) break;
      m.textStart = q + line.textStart;
    }
    if (!first && c != m.channel) break;
    channel_record& channel = tp.channels[c];
    const std::uint32_t kind = line.kind;
    const std::uint32_t verdict = line.verdict;
    const std::uint32_t tid = line.tid;
    const bool final = kind == kStateFinal;
    if (first) {
      m.channel = c;
      m.verdict = verdict;
      m.tid = tid;
    }
    // Read before the store below, because OnFinal needs the state the line found. An unsolicited
    // line has kind kStateIdle and must not clear a channel's wait.
    const std::uint32_t stateBefore = LoadShared(channel.state);
    if (kind != stateBefore && kind != kStateIdle) StoreShared(channel.state, kind);
    m.textEnd = line.emptyText ? m.textStart : lineEnd;
    p = lineEnd;
    first = false;
    if (final) {
      // The final's verdict replaces that of the first line, so an unmuxed reply and its OK form
      // one record.
      m.verdict = verdict;
      OnFinal(tp, channel, c, line.muxed ? tid : m.tid, stateBefore);
      break;
    }
  }
  m.end = p;
  return true;
}

}  // namespace

// Returns how many characters were consumed; less than length means the rest is an incomplete
// line, and 0 also covers an uninitialised session.
std::uint32_t RxDemux(std::uint32_t session, const char* text, std::uint32_t length) {
  tp_session_record* tp = InitialisedSession(session);
  if (tp == nullptr) return 0;
  std::uint32_t position = 0;
  while (position < length) {
    Message message;
    bool complete = false;
    {
      // Commands are marked as sent under this same section. It is released before Store, so ring
      // locks and socket delivery never run inside it.
      const ZulCriticalSectionGuard guard(&tp->csec);
      // Comes first, so a late answer is not matched with a command whose time is up.
      ExpireOverdueReply(*tp);
      complete = CollectMessage(*tp, text, length, position, message);
    }
    if (!complete) return position;
    Store(*tp, session, message, text);
    position = message.end;
  }
  return length;
}

}  // namespace kalvex
