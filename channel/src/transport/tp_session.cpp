#include "transport/tp_session.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "phy/com_transport.h"
#include "phy/kalvex_errno.h"
#include "phy/transport_table.h"
#include "ring/xrbufmng.h"
#include "segment/kalvex_common.h"
#include "segment/segment_lock.h"
#include "segment/shared_access.h"
#include "sockets/socket_hooks.h"
#include "trace/trace.h"
#include "util/process_lifetime.h"
#include "transport/channel_handle.h"
#include "transport/channel_ops.h"
#include "zul/critical_section_guard.h"
#include "zul/zul.h"

namespace kalvex {
namespace {

constexpr const char* kGroup = "tl_layer";
constexpr std::uint32_t kPartialResetHandler = 1;
constexpr std::uint32_t kTxRecordLimit = SESSION_TX_BUFFER_SIZE;

// A dropped record takes the part a reader already had with it.
int ClearPartialOnDrop(void*, xrbufmng_type* ring) {
  auto* channel = reinterpret_cast<channel_record*>(reinterpret_cast<char*>(ring) - offsetof(channel_record, rx_rbufmng));
  channel->partial_len = 0;
  return 0;
}

bool RegisterHandlers() { return xrbufmng_register_overflow_handler(kPartialResetHandler, ClearPartialOnDrop); }


std::uint32_t SessionOf(const tp_session_record* tp) {
  return static_cast<std::uint32_t>(tp - kalvex_tp_sessions());
}

// Takes the next record of a transmit ring into `out`; its length, or -1 when the ring is empty
// and -2 when its lock is gone.
int TakeTxRecord(xrbufmng_type* ring, char* out) {
  ZulOsSem* lock = obtain_xrbuf_sema(ring);
  if (lock == nullptr) return -2;
  std::uint32_t length = 0;
  void* record = xrbufmng_read_xbuf(ring, &length, nullptr, 0);
  int result = -1;
  if (record != nullptr) {
    if (length > kTxRecordLimit) length = kTxRecordLimit;
    std::memcpy(out, record, length);
    xrbufmng_read_xbuf(ring, nullptr, record, 0);
    xrbufmng_reset_read_lock(ring);
    result = static_cast<int>(length);
  }
  release_xrbuf_sema(ring, lock);
  return result;
}

// Who may write the next command. A command goes out only once the answer to the one before is
// in (its final response, or its time-out), and one writer at a time uses the port. In the owning
// process a sender writes its command itself when the line is free, rather than wake the transmit
// thread and wait for it to be scheduled; the thread writes what senders leave queued (records of
// other processes, records queued behind an awaited answer) and finishes a write the port did not
// take at once. Records are taken from the rings only under `lock`, in the thread's order, so the
// order and priority rules are the same whoever writes.
struct TransmitGate {
  std::mutex lock;
  bool running = false;  // this process runs the session's transmit thread
  bool writing = false;  // the thread took a record and is writing it
  // A sender's record whose text is still pending in the port: the thread finishes it before
  // anything else is written.
  bool pendingWrite = false;
  std::uint32_t header = 0;
  int textLength = 0;
  char record[kTxRecordLimit];  // the port may still be writing from it
  // When the awaited answer is overdue. Guarded by the session's critical section, under which
  // the command is marked and the receive side matches its final response.
  std::uint32_t replyDeadline = 0;
};

TransmitGate& GateOf(std::uint32_t session) {
  static TransmitGate* gates = kalvex::KeptForProcess(new TransmitGate[kSessions]);  // senders may outlive statics
  return gates[session % kSessions];
}

bool Passed(std::uint32_t deadline, std::uint32_t now) { return static_cast<std::int32_t>(deadline - now) <= 0; }

// Marks the channel of a command that went out whole. Called under the session's critical
// section, as the write was.
void MarkSent(tp_session_record& tp, std::uint32_t header) {
  const std::uint32_t c = HandleChannel(header);
  channel_record& channel = tp.channels[c < kChannels ? c : 0];
  KALVEX_trace(KALVEX_TRACE_DEBUG, kGroup, "send_thread, sent cmd on channel %u, ch_state_waiting_rsp", c);
  if (HandleMode(header) != kModeNormal || IsSocketId(HandleTid(header))) return;
  GateOf(SessionOf(&tp)).replyDeadline = ZulOsGetTicks() + LoadShared(channel.timeout);
  StoreShared(tp.waiting_channel, c);
  StoreShared(channel.in_flight, header);
  StoreShared(channel.state, kStateWaiting);
}

// A command that did not go out: its channel is idle again. Called under the critical section.
void MarkFailed(tp_session_record& tp, std::uint32_t header) {
  const std::uint32_t c = HandleChannel(header);
  StoreShared(tp.channels[c < kChannels ? c : 0].state, kStateIdle);
}

void TraceFailed(std::uint32_t header) {
  KALVEX_trace(KALVEX_TRACE_ERROR, kGroup, "send_thread, failed to send cmd on channel %u,ch_state_unsolicited",
               HandleChannel(header));
}

// Runs one write of the command `header` heads under the session's critical section and marks
// its channel by the outcome.
template <typename Write>
void WriteAndMark(tp_session_record& tp, std::uint32_t header, Write&& write) {
  bool sent = false;
  {
    const ZulCriticalSectionGuard guard(&tp.csec);
    sent = write();
    if (sent) {
      MarkSent(tp, header);
    } else {
      MarkFailed(tp, header);
    }
  }
  if (!sent) TraceFailed(header);
}

// Writes one transmit record through the transport and marks its channel.
void WriteRecord(tp_session_record& tp, std::uint32_t session, kalvex_send_data_fn send, const char* record,
                 int length) {
  std::uint32_t header = 0;
  std::memcpy(&header, record, sizeof header);
  const int textLength = length - static_cast<int>(sizeof header);
  WriteAndMark(tp, header, [&] {
    return send != nullptr && send(static_cast<int>(session), record + sizeof header, textLength) != 0;
  });
}

// Whether an answer is still awaited, once an overdue one is given up. Called under the
// session's critical section.
bool AnswerAwaited(tp_session_record& tp) {
  ExpireOverdueReply(tp);
  return LoadShared(tp.waiting_channel) != kNoWaitingChannel;
}

// Until no answer is awaited: its final response arrives, or its time-out passes.
void AwaitLineFree(tp_session_record& tp) {
  const TransmitGate& gate = GateOf(SessionOf(&tp));
  while (LoadShared(tp.stop) == 0) {
    std::uint32_t wait = 0;
    {
      const ZulCriticalSectionGuard guard(&tp.csec);
      if (!AnswerAwaited(tp)) return;
      wait = gate.replyDeadline - ZulOsGetTicks();
    }
    // A set left over from an earlier answer only makes the loop look again.
    ZulOsEventWait(&tp.rx_tx_sync, wait, wait);
  }
}

// The next record by priority, HIGH first; its length or -1.
int TakeNextRecord(tp_session_record& tp, char* out) {
  for (const std::uint32_t priority : {kPrioHigh, kPrioNormal, kPrioLow}) {
    const int length = TakeTxRecord(&tp.tx_rbufmng[priority], out);
    if (length >= static_cast<int>(sizeof(std::uint32_t))) return length;
  }
  return -1;
}

// True when no transmit ring holds a finished record. One still being written is left to its
// writer, which looks for a free line or wakes the thread once it is done.
bool RingsEmpty(tp_session_record& tp) {
  for (xrbufmng_type& ring : tp.tx_rbufmng) {
    ZulOsSem* lock = obtain_xrbuf_sema(&ring);
    if (lock == nullptr) continue;
    const bool queued = xrbufmng_read_xbuf(&ring, nullptr, nullptr, XRBUF_PEEK) != nullptr;
    xrbufmng_reset_read_lock(&ring);
    release_xrbuf_sema(&ring, lock);
    if (queued) return false;
  }
  return true;
}

// The transmit thread sleeps until a record is queued that no sender wrote, then writes records
// as the line frees up, until the rings are empty again.
void TransmitThread(void* argument) {
  auto* tp = static_cast<tp_session_record*>(argument);
  const std::uint32_t session = SessionOf(tp);
  const kalvex_send_data_fn send = TransportTable()[kalvex_ph_sessions()[session].transport].send_data;
  TransmitGate& gate = GateOf(session);
  ZulOsEvent* events[3] = {&tp->tx_rbufmng[kPrioHigh].event, &tp->tx_rbufmng[kPrioNormal].event,
                           &tp->tx_rbufmng[kPrioLow].event};
  static thread_local char record[kTxRecordLimit];
  {
    const std::lock_guard hold(gate.lock);
    gate.running = true;
  }
  bool look = true;  // look at the rings before sleeping
  while (LoadShared(tp->stop) == 0) {
    if (!look && ZulOsEventWaitMultiple(events, 3, ZUL_WAIT_FOREVER, ZUL_WAIT_FOREVER) < 0) break;
    look = true;
    if (LoadShared(tp->stop) != 0) break;
    std::unique_lock hold(gate.lock);
    if (gate.pendingWrite) {
      gate.writing = true;
      hold.unlock();
      WriteAndMark(*tp, gate.header,
                   [&] { return com_transport::finish_send(static_cast<int>(session), gate.textLength) != 0; });
      hold.lock();
      gate.pendingWrite = false;
      gate.writing = false;
      continue;
    }
    bool awaited = false;
    {
      const ZulCriticalSectionGuard guard(&tp->csec);
      awaited = AnswerAwaited(*tp);
    }
    if (awaited) {
      // An answer that nothing waits behind needs no watching: whoever next needs the line
      // gives it up once it is overdue.
      look = !RingsEmpty(*tp);
      hold.unlock();
      if (look) AwaitLineFree(*tp);
      continue;
    }
    const int length = TakeNextRecord(*tp, record);
    if (length < 0) {
      look = false;
      continue;
    }
    gate.writing = true;
    hold.unlock();
    WriteRecord(*tp, session, send, record, length);
    hold.lock();
    gate.writing = false;
  }
  const std::lock_guard hold(gate.lock);
  gate.running = false;
  gate.writing = false;
  gate.pendingWrite = false;
}

void FreeTxRings(tp_session_record& tp) {
  for (xrbufmng_type& ring : tp.tx_rbufmng) {
    void* buffer = kalvex_pool_pointer(ring.mem_offset);
    if (ring.buf_offset != 0) xrbufmng_delete_locks(&ring);
    kalvex_shared_mfree(buffer);
    std::memset(&ring, 0, sizeof ring);
  }
}

bool CreateTxRings(tp_session_record& tp, std::uint32_t session) {
  for (std::uint32_t p = 0; p < kTxPriorities; ++p) {
    xrbufmng_type& ring = tp.tx_rbufmng[p];
    std::memset(&ring, 0, sizeof ring);
    void* buffer = kalvex_shared_malloc(SESSION_TX_BUFFER_SIZE);
    if (buffer == nullptr) return false;
    xrbufmng_init(&ring, buffer, SESSION_TX_BUFFER_SIZE, 0);
    ring.mem_offset = kalvex_pool_offset(buffer);
    char sema[32];
    char event[32];
    std::snprintf(sema, sizeof sema, "tx_prio%u_sema_%u", p, session);
    std::snprintf(event, sizeof event, "tx_prio%u_revt_%u", p, session);
    if (xrbufmng_init_locks(&ring, sema, event) == 0) {
      kalvex_shared_mfree(buffer);
      ring.buf_offset = 0;
      ring.mem_offset = 0;
      return false;
    }
  }
  return true;
}

// How far the start of a session's transmit side came, each stage including the ones before.
enum class StartStage { None, Thread, Event, Section, Channel, Running };

// Makes the transmit thread, its sync event, the session's lock and channel 0, then starts the
// thread; the stage reached.
StartStage MakeTransmitSide(tp_session_record& tp, std::uint32_t session, void* stack) {
  char name[24];
  std::snprintf(name, sizeof name, "tx_thr_%u", session % kSessions);
  char syncName[32];
  std::snprintf(syncName, sizeof syncName, "rx_tx_sync_%u", session);
  if (stack == nullptr || ZulOsThreadCreate(&tp.tx_thread, name, ZUL_OS_THREAD_PRIO_APP_NORMAL, stack,
                                            SESSION_TX_THREAD_STACKSIZE, TransmitThread, &tp) != ZUL_SUCCESS) {
    return StartStage::None;
  }
  constexpr std::uint32_t kSyncFlags = ZUL_OS_EVENT_AUTO_RESET | ZUL_OS_EVENT_TIMEOUT_SUPPORT;
  if (ZulOsEventCreate(&tp.rx_tx_sync, syncName, kSyncFlags) != ZUL_SUCCESS) return StartStage::Thread;
  if (ZulOsCriticalSectionCreate(&tp.csec) != ZUL_SUCCESS) return StartStage::Event;
  const bool channelMade = ChannelInit(tp.channels[0], session);
  StoreShared(tp.waiting_channel, kNoWaitingChannel);
  StoreShared(tp.channel_mask, 1);
  if (!channelMade) return StartStage::Section;
  if (ZulOsThreadStart(&tp.tx_thread) != ZUL_SUCCESS) return StartStage::Channel;
  return StartStage::Running;
}

// Undoes a start that stopped at `reached`, and frees the stack and the transmit rings.
void TakeDownTransmitSide(tp_session_record& tp, StartStage reached, void* stack) {
  if (reached >= StartStage::Section) ZulOsCriticalSectionDelete(&tp.csec);
  if (reached >= StartStage::Event) ZulOsEventDelete(&tp.rx_tx_sync);
  if (reached >= StartStage::Thread) ZulOsThreadDelete(&tp.tx_thread);
  if (reached >= StartStage::Channel) ChannelClose(tp.channels[0]);
  StoreShared(tp.waiting_channel, kNoWaitingChannel);
  StoreShared(tp.channel_mask, 0);
  kalvex_shared_mfree(stack);
  tp.tx_thread_stack = 0;
  FreeTxRings(tp);
}

}  // namespace

TransportSettings& kalvex_transport_settings() {
  static TransportSettings settings;
  return settings;
}

tp_session_record* InitialisedSession(std::uint32_t session) {
  if (session >= kSessions || !kalvex_attached()) return nullptr;
  tp_session_record& tp = kalvex_tp_sessions()[session];
  return LoadShared(tp.initialised) != 0 ? &tp : nullptr;
}

channel_record* OpenChannel(std::uint32_t handle) {
  tp_session_record* tp = InitialisedSession(HandleSession(handle));
  const std::uint32_t c = HandleChannel(handle);
  if (tp == nullptr || c >= kChannels || (LoadShared(tp->channel_mask) & (1u << c)) == 0) return nullptr;
  return &tp->channels[c];
}

bool ForeignDedicatedChannel(std::uint32_t handle, const channel_record& channel) {
  return HandleChannel(handle) != 0 && LoadShared(channel.rx_rbufmng.owner_id) != kalvex_client_bit();
}

bool ChannelInit(channel_record& channel, std::uint32_t key) {
  static const bool registered = RegisterHandlers();
  (void)registered;
  void* buffer = kalvex_shared_malloc(CHANNEL_RXBUFFER_SIZE);
  if (buffer == nullptr) return false;
  std::memset(&channel.rx_rbufmng, 0, sizeof channel.rx_rbufmng);
  xrbufmng_init(&channel.rx_rbufmng, buffer, CHANNEL_RXBUFFER_SIZE, kPartialResetHandler);
  channel.rx_rbufmng.mem_offset = kalvex_pool_offset(buffer);
  char sema[32];
  char event[32];
  std::snprintf(sema, sizeof sema, "rx_sema_%u", key);
  std::snprintf(event, sizeof event, "rx_event%u", key);
  if (xrbufmng_init_locks(&channel.rx_rbufmng, sema, event) == 0) {
    kalvex_shared_mfree(buffer);
    channel.rx_rbufmng.buf_offset = 0;
    return false;
  }
  StoreShared(channel.state, kStateIdle);
  StoreShared(channel.timeout, 2000);
  StoreShared(channel.in_flight, 0);
  channel.partial_len = 0;
  StoreShared(channel.partial_tid, 0);
  StoreShared(channel.tid_counter, 0);
  StoreShared(channel.unsol_ring, 0);
  channel.unsol_partial_len = 0;
  StoreShared(channel.unsol_partial_tid, 0);
  return true;
}

namespace {

void CloseChannelRings(channel_record& channel, int (*deleteRing)(xrbufmng_type*)) {
  void* buffer = kalvex_pool_pointer(channel.rx_rbufmng.mem_offset);
  if (deleteRing(&channel.rx_rbufmng) != 0) {
    kalvex_shared_mfree(buffer);
    channel.rx_rbufmng.mem_offset = 0;
  }
  if (const PoolOffset unsolicited = LoadShared(channel.unsol_ring); unsolicited != 0) {
    auto* ring = static_cast<xrbufmng_type*>(kalvex_pool_pointer(unsolicited, sizeof(xrbufmng_type)));
    StoreShared(channel.unsol_ring, 0);
    if (ring != nullptr) {
      deleteRing(ring);
      kalvex_shared_mfree(ring);
    }
  }
  ReleaseChannelSockets(channel);
}

// A channel closed on behalf of the process that opened it, which ended without closing it.
void ChannelRelease(channel_record& channel) { CloseChannelRings(channel, xrbufmng_retire); }

}  // namespace

void ChannelClose(channel_record& channel) { CloseChannelRings(channel, xrbufmng_delete_locks); }

void TransportSessionRelease(tp_session_record& tp) {
  StoreShared(tp.initialised, 0);
  for (xrbufmng_type& ring : tp.tx_rbufmng) {
    void* buffer = kalvex_pool_pointer(ring.mem_offset);
    if (xrbufmng_retire(&ring) != 0) kalvex_shared_mfree(buffer);
    std::memset(&ring, 0, sizeof ring);
  }
  kalvex_shared_mfree(kalvex_pool_pointer(tp.tx_thread_stack));
  tp.tx_thread_stack = 0;
  const std::uint32_t open = LoadShared(tp.channel_mask);
  for (std::uint32_t c = 0; c < kChannels; ++c) {
    channel_record& channel = tp.channels[c];
    if ((open & (1u << c)) != 0) ChannelRelease(channel);
    StoreShared(channel.mux, 0);
    StoreShared(channel.ch_mode, 0);
  }
  StoreShared(tp.channel_mask, 0);
  StoreShared(tp.waiting_channel, kNoWaitingChannel);
  // The thread, event and critical section were objects of the ended process: nothing of them
  // exists here to close.
  std::memset(&tp.tx_thread, 0, sizeof tp.tx_thread);
  std::memset(&tp.rx_tx_sync, 0, sizeof tp.rx_tx_sync);
  std::memset(&tp.csec, 0, sizeof tp.csec);
  StoreShared(tp.stop, 0);
}

void ReleaseChannelsOf(tp_session_record& tp, std::uint32_t clientBits) {
  if (LoadShared(tp.initialised) == 0) return;
  for (std::uint32_t c = 1; c < kChannels; ++c) {
    channel_record& channel = tp.channels[c];
    if ((LoadShared(tp.channel_mask) & (1u << c)) == 0 || (LoadShared(channel.rx_rbufmng.owner_id) & clientBits) == 0) {
      continue;
    }
    ClearSharedBits(tp.channel_mask, 1u << c);
    ChannelRelease(channel);
  }
}

bool TransmitIfIdle(std::uint32_t session) {
  tp_session_record* tp = InitialisedSession(session);
  if (tp == nullptr) return false;
  // Only the built-in serial transport can write without waiting on the line.
  if (TransportTable()[kalvex_ph_sessions()[session].transport].send_data != &com_transport::send_data) return false;
  TransmitGate& gate = GateOf(session);
  const std::lock_guard hold(gate.lock);
  if (!gate.running || gate.writing || gate.pendingWrite || LoadShared(tp->stop) != 0) return false;
  {
    // No other writer can mark a command while the gate is held: a free line stays free.
    const ZulCriticalSectionGuard guard(&tp->csec);
    if (AnswerAwaited(*tp)) return false;
  }
  const int length = TakeNextRecord(*tp, gate.record);
  // Nothing finished is queued: a record finished after this look is its writer's to send or signal.
  if (length < 0) return true;
  std::memcpy(&gate.header, gate.record, sizeof gate.header);
  gate.textLength = length - static_cast<int>(sizeof gate.header);
  bool failed = false;
  {
    const ZulCriticalSectionGuard guard(&tp->csec);
    const int started = com_transport::start_send(static_cast<int>(session), gate.record + sizeof gate.header,
                                                  gate.textLength);
    if (started == com_transport::kStartSendDone) {
      MarkSent(*tp, gate.header);
    } else if (started == com_transport::kStartSendPending) {
      gate.pendingWrite = true;
    } else {
      MarkFailed(*tp, gate.header);
      failed = true;
    }
  }
  if (failed) TraceFailed(gate.header);
  return !gate.pendingWrite && RingsEmpty(*tp);
}

void ExpireOverdueReply(tp_session_record& tp) {
  const std::uint32_t c = LoadShared(tp.waiting_channel);
  if (c == kNoWaitingChannel) return;
  TransmitGate& gate = GateOf(SessionOf(&tp));
  channel_record& channel = tp.channels[c < kChannels ? c : 0];
  const std::uint32_t now = ZulOsGetTicks();
  while (Passed(gate.replyDeadline, now)) {
    if (LoadShared(channel.state) != kStateData) {
      if (LoadShared(channel.state) != kStateIdle) {
        StoreShared(channel.state, kStateIdle);
        KALVEX_trace(KALVEX_TRACE_DEBUG, kGroup, "send_thread, got no data at timeout on channel %u, ch_state_unsolicited", c);
      }
      StoreShared(tp.waiting_channel, kNoWaitingChannel);
      return;
    }
    // Data came within the time-out: the wait goes on for another one, from where this one ended.
    StoreShared(channel.state, kStateWaiting);
    gate.replyDeadline += LoadShared(channel.timeout);
    KALVEX_trace(KALVEX_TRACE_DEBUG, kGroup,
                 "send_thread, got intermediate data at timeout on channel %u, ch_state_waiting_rsp", c);
  }
}

int TransportSessionInit(std::uint32_t session) {
  if (session >= kSessions) return 0;
  tp_session_record& tp = kalvex_tp_sessions()[session];
  if (LoadShared(tp.initialised) != 0) {
    KALVEX_ConnectionCheck(session);
    return 1;
  }
  if (!CreateTxRings(tp, session)) {
    FreeTxRings(tp);
    return 0;
  }
  void* stack = kalvex_shared_malloc(SESSION_TX_THREAD_STACKSIZE);
  tp.tx_thread_stack = kalvex_pool_offset(stack);
  StoreShared(tp.stop, 0);
  const StartStage reached = MakeTransmitSide(tp, session, stack);
  if (reached != StartStage::Running) {
    TakeDownTransmitSide(tp, reached, stack);
    return 0;
  }
  StoreShared(tp.initialised, 1);
  KALVEX_ConnectionCheck(session);
  return 1;
}

int TransportSessionClose(std::uint32_t session, bool owner) {
  tp_session_record* tp = InitialisedSession(session);
  if (tp == nullptr) return 0;
  if (owner) {
    StoreShared(tp->initialised, 0);
    StoreShared(tp->stop, 1);
    set_xrbuf_revent(&tp->tx_rbufmng[kPrioHigh]);
    ZulOsEventSet(&tp->rx_tx_sync);
    ZulOsThreadFinishWait(&tp->tx_thread);
    ZulOsThreadDelete(&tp->tx_thread);
    ZulOsEventDelete(&tp->rx_tx_sync);
    ZulOsCriticalSectionDelete(&tp->csec);
    kalvex_shared_mfree(kalvex_pool_pointer(tp->tx_thread_stack));
    tp->tx_thread_stack = 0;
    FreeTxRings(*tp);
  }
  for (std::uint32_t c = 0; c < kChannels; ++c) {
    if ((LoadShared(tp->channel_mask) & (1u << c)) == 0) continue;
    channel_record& channel = tp->channels[c];
    if (owner || (c != 0 && LoadShared(channel.rx_rbufmng.owner_id) == kalvex_client_bit())) {
      ChannelClose(channel);
      ClearSharedBits(tp->channel_mask, 1u << c);
    }
  }
  if (owner) {
    for (channel_record& channel : tp->channels) {
      StoreShared(channel.mux, 0);
      StoreShared(channel.ch_mode, 0);
    }
  }
  return 1;
}

}  // namespace kalvex

using namespace kalvex;

int KALVEX_DedChOpen(int session) {
  tp_session_record* tp = session >= 0 ? InitialisedSession(static_cast<std::uint32_t>(session)) : nullptr;
  if (tp == nullptr) {
    KALVEX_trace(KALVEX_TRACE_ERROR, kGroup, "KALVEX_open, invalid session id %d", session);
    SetErrno(KALVEX_ERR_INVALID_SESSION);
    return -1;
  }
  SegmentLock lock;
  if (LoadShared(tp->channel_mask) == 1023) {
    KALVEX_trace(KALVEX_TRACE_ERROR, kGroup, "KALVEX_open, no free logical channel");
    SetErrno(KALVEX_ERR_NO_FREE_CHANNEL);
    return -1;
  }
  std::uint32_t c = 1;
  while ((LoadShared(tp->channel_mask) & (1u << c)) != 0) ++c;
  const std::uint32_t handle = MakeChannelHandle(c, static_cast<std::uint32_t>(session));
  if (!ChannelInit(tp->channels[c], handle)) {
    KALVEX_trace(KALVEX_TRACE_ERROR, kGroup, "KALVEX_open, no room for the channel's receive ring");
    SetErrno(KALVEX_ERR_NO_FREE_CHANNEL);
    return -1;
  }
  SetSharedBits(tp->channel_mask, 1u << c);
  return static_cast<int>(handle);
}

int KALVEX_DedChClose(std::uint32_t handle) {
  const std::uint32_t c = HandleChannel(handle);
  if (c == 0 || OpenChannel(handle) == nullptr) {
    KALVEX_trace(KALVEX_TRACE_ERROR, kGroup, "KALVEX_close, Invalid channel ID %u", handle);
    SetErrno(KALVEX_ERR_INVALID_CHANNEL_ID);
    return -1;
  }
  SegmentLock lock;
  tp_session_record* tp = InitialisedSession(HandleSession(handle));
  ClearSharedBits(tp->channel_mask, 1u << c);
  ChannelClose(tp->channels[c]);
  return 0;
}
