/*
 * Opens, shares and closes modem connections whose records lie in a segment common to several
 * processes. An open picks a transport by name prefix, then either attaches to the record already
 * carrying that name or opens the port, fills the record and starts the receive thread and
 * transport session. The owner bit and attach mask in the record decide what a process may do: the
 * owner alone changes options, switches the baud rate and closes the port, while the others set
 * and clear their attach bit. Records are opened and closed under SegmentLock, and transport
 * functions are called under TransportTableLock.
 */
#include "phy/phy_session.h"

#include <cstdio>
#include <cstring>
#include <exception>

#include "phy/kalvex_errno.h"
#include "phy/receive_line.h"
#include "phy/transport_table.h"
#include "segment/kalvex_common.h"
#include "segment/segment_lock.h"
#include "segment/shared_access.h"
#include "trace/trace.h"
#include "transport/channel_handle.h"
#include "transport/channel_ops.h"
#include "transport/tp_session.h"
#include "util/str_case.h"
#include "zul/zul.h"

namespace kalvex {
namespace {

constexpr const char* kGroup = "phy_conf";
constexpr std::uint32_t kNameKept = 30;
constexpr std::uint32_t kTextLimit = 99;
constexpr std::uint32_t kDefaultBaud = 115200;

// Copies at most `limit` characters and upper-cases them; null counts as empty text. `limit` must
// stay below 128, so that the zeroed buffer keeps its terminator, and `out` needs room for limit +
// 1.
void UpperCut(char* out, const char* text, std::uint32_t limit) {
  char cut[128] = {};
  std::strncpy(cut, text != nullptr ? text : "", limit);
  kalvex_str_to_upperlower(1, out, cut);
}

bool Attached(const ph_session_record& record) { return (LoadShared(record.attach_mask) & kalvex_client_bit()) != 0; }
// The whole owner value is compared, not just tested for a bit, since a session has one owner.
// in_use is checked too, so a freed record has none.
bool Owner(const ph_session_record& record) {
  return LoadShared(record.in_use) != 0 && LoadShared(record.owner) == kalvex_client_bit();
}

TransportEntry& TransportOf(const ph_session_record& record) { return TransportTable()[record.transport]; }

// The session number travels inside the pointer argument itself, so nothing has to outlive the
// thread's start.
void ReceiveThread(void* argument) {
  RunReceiveThread(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(argument)));
}

bool StartReceiveThread(std::uint32_t session, ph_session_record& record) {
  void* stack = kalvex_shared_malloc(SESSION_RX_THREAD_STACKSIZE);
  void* buffer = kalvex_shared_malloc(PHY_RX_DATA_BUFFER_SIZE + 1);
  // The record is shared between processes, so it keeps pool offsets instead of this process's
  // pointers.
  record.rx_thread_stack = kalvex_pool_offset(stack);
  record.rx_buffer = kalvex_pool_offset(buffer);
  // The stop request and the index are set before the thread exists, so it cannot start on values
  // left by an earlier session.
  StoreShared(record.stop, 0);
  StoreShared(record.session_index, static_cast<std::int32_t>(session));
  char name[24];
  std::snprintf(name, sizeof name, "rx_thr_%u", session % kSessions);
  if (stack == nullptr || buffer == nullptr ||
      ZulOsThreadCreate(&record.rx_thread, name, ZUL_OS_THREAD_PRIO_APP_NORMAL, stack, SESSION_RX_THREAD_STACKSIZE,
                        ReceiveThread, reinterpret_cast<void*>(static_cast<std::uintptr_t>(session))) != ZUL_SUCCESS) {
    FreeReceiveResources(record);
    return false;
  }
  if (ZulOsThreadStart(&record.rx_thread) != ZUL_SUCCESS) {
    ZulOsThreadDelete(&record.rx_thread);
    FreeReceiveResources(record);
    return false;
  }
  return true;
}

// The owner's half of closing: stop the receive thread, close the port, release the transport.
bool CloseOwnedPort(std::uint32_t session, ph_session_record& record) {
  TransportEntry& transport = TransportOf(record);
  // The request is stored before the wake-up, so the woken thread finds it set.
  StoreShared(record.stop, 1);
  WakeReceiveThread(session);
  if (transport.close_port == nullptr || transport.close_port(static_cast<int>(session)) == 0) {
    KALVEX_trace(KALVEX_TRACE_ERROR, kGroup, "close_session, Failed to close port %s for session %u", record.name, session);
    KALVEX_trace(KALVEX_TRACE_ERROR, kGroup, "close_session, Failed to close transport session %u", session);
    return false;
  }
  // The thread runs on the pool stack and uses the pool buffer, so it must have ended before
  // FreeReceiveResources gives them back.
  ZulOsThreadFinishWait(&record.rx_thread);
  ZulOsThreadDelete(&record.rx_thread);
  FreeReceiveResources(record);
  const std::uint32_t index = record.transport;
  ClearRecord(record);
  // Starting as true for "COM" skips the search and keeps the built-in transport loaded.
  bool stillUsed = std::strcmp(TransportTable()[index].conn_type, "COM") == 0;
  // Owner counts only this process's sessions, and the record just cleared no longer matches. With
  // sessions 1 and 2 on transport 3, closing 1 keeps the transport loaded and closing 2 unloads
  // it.
  for (std::uint32_t s = 0; s < kSessions && !stillUsed; ++s) {
    const ph_session_record& other = kalvex_ph_sessions()[s];
    stillUsed = Owner(other) && other.transport == index;
  }
  if (!stillUsed) UnloadTransport(index);
  return true;
}

}  // namespace

// The receive stack and buffer offsets are left untouched, so free those first; the callers here
// do.
void ClearRecord(ph_session_record& record) {
  StoreShared(record.in_use, 0);
  std::memset(record.name, 0, sizeof record.name);
  StoreShared(record.owner, 0);
  StoreShared(record.attach_mask, 0);
  StoreShared(record.stop, 0);
  StoreShared(record.session_index, -1);
}

// Call it only once the receive thread has ended or was never started. The offsets go to 0 so that
// the record no longer refers to freed memory.
void FreeReceiveResources(ph_session_record& record) {
  kalvex_shared_mfree(kalvex_pool_pointer(record.rx_thread_stack));
  kalvex_shared_mfree(kalvex_pool_pointer(record.rx_buffer));
  record.rx_thread_stack = 0;
  record.rx_buffer = 0;
}

// One instance per process, returned by reference, so a change by the caller holds for later
// closes and baud switches.
SessionSettings& kalvex_session_settings() {
  static SessionSettings settings;
  return settings;
}

int ClosePhysicalSession(std::uint32_t session) {
  if (session >= kSessions || !kalvex_attached()) return 0;
  ph_session_record& record = kalvex_ph_sessions()[session];
  if (!Attached(record)) return 0;
  KALVEX_trace(KALVEX_TRACE_INFO, kGroup, "close_session, Trying to close session %u", session);
  // Read before closing, because ClearRecord wipes the owner and TransportSessionClose still needs
  // the answer.
  const bool owner = Owner(record);
  if (owner) {
    // KALVEX_SessionOpen already holds this lock when CreateSession comes here after a failed
    // transport init, so the same thread must be able to take it again.
    std::lock_guard guard(TransportTableLock());
    // The transmit side first, so nothing writes to the port while it closes.
    if (!CloseOwnedPort(session, record)) return 0;
  }
  // The process leaves the session whether or not its transport side was still there to close.
  if (TransportSessionClose(session, owner) != 0) {
    KALVEX_trace(KALVEX_TRACE_INFO, kGroup, "close_session, Closed transport session %u", session);
  } else {
    KALVEX_trace(KALVEX_TRACE_ERROR, kGroup, "close_session, Failed to close transport session %u", session);
  }
  // For an attached process this is the actual detach; for an owner, ClearRecord has already
  // emptied the mask.
  ClearSharedBits(record.attach_mask, kalvex_client_bit());
  return 1;
}

void CloseAllPhysicalSessions() {
  if (!kalvex_attached()) return;
  for (std::uint32_t s = 0; s < kSessions; ++s) {
    // Taken anew for each session, so other processes can get in between two closes. Sessions this
    // process is not attached to are passed over by ClosePhysicalSession.
    SegmentLock lock;
    ClosePhysicalSession(s);
  }
}

void StartSessionTrace() {
  std::lock_guard guard(TransportTableLock());
  if (!kalvex_attached()) return;
  const ph_session_record& record = kalvex_ph_sessions()[0];
  if (!Owner(record)) return;
  if (auto start = TransportOf(record).start_trace) start(0);
}

void StopSessionTrace() {
  std::lock_guard guard(TransportTableLock());
  if (!kalvex_attached()) return;
  const ph_session_record& record = kalvex_ph_sessions()[0];
  if (!Owner(record)) return;
  if (auto stop = TransportOf(record).stop_trace) stop(0);
}

namespace {

// The transport whose connection type begins the (upper-cased) connection name, or -1.
int FindTransport(const char* upperName) {
  for (std::uint32_t i = 0; i < kTransports; ++i) {
    const TransportEntry& entry = TransportTable()[i];
    const std::size_t length = std::strlen(entry.conn_type);
    // Empty types are skipped, as an empty prefix would match every name. The first match in table
    // order wins.
    if (length > 0 && std::strncmp(upperName, entry.conn_type, length) == 0) return static_cast<int>(i);
  }
  return -1;
}

// The open session of that name (the last one, should two carry it), or -1.
int FindSession(const char* keptName) {
  const ph_session_record* records = kalvex_ph_sessions();
  int session = -1;
  for (std::uint32_t s = 0; s < kSessions; ++s) {
    // Only the first 30 characters count, so two longer names that differ after them mean the same
    // session.
    if (LoadShared(records[s].in_use) != 0 && std::strncmp(records[s].name, keptName, kNameKept) == 0) {
      session = static_cast<int>(s);
    }
  }
  return session;
}

int FreeSession() {
  const ph_session_record* records = kalvex_ph_sessions();
  for (std::uint32_t s = 0; s < kSessions; ++s) {
    if (LoadShared(records[s].in_use) == 0) return static_cast<int>(s);
  }
  return -1;
}

// Opens the port through the transport and starts the session's receive and transmit sides;
// the session or -1. The session must not stay half open: what was started is closed again.
int CreateSession(std::uint32_t session, std::uint32_t transport, const char* upperName, const char* upperOptions,
                  const char* keptName) {
  if (LoadTransport(transport) == 0) {
    KALVEX_trace(KALVEX_TRACE_ERROR, kGroup, "SessionOpen, Failed to init plugin for %s", upperName);
    UnloadTransport(transport);
    return -1;
  }
  TransportEntry& entry = TransportTable()[transport];
  // The port text is what follows the type: "COM7" with type "COM" gives "7".
  const char* portText = upperName + std::strlen(entry.conn_type);
  if (entry.open_port(portText, upperOptions, static_cast<int>(session)) == 0) {
    KALVEX_trace(KALVEX_TRACE_ERROR, kGroup, "SessionOpen, Failed to open com port %s", upperName);
    return -1;
  }
  ph_session_record& record = kalvex_ph_sessions()[session];
  std::memcpy(record.name, keptName, kNameKept);
  record.transport = static_cast<std::uint8_t>(transport);
  StoreShared(record.owner, kalvex_client_bit());
  SetSharedBits(record.attach_mask, kalvex_client_bit());
  StoreShared(record.baud_rate, kDefaultBaud);
  // Set after the name, transport and owner, because FindSession and Owner test in_use before they
  // rely on the other fields.
  StoreShared(record.in_use, 1);
  if (!StartReceiveThread(session, record)) {
    // ClosePhysicalSession would wait for a receive thread that is not running, so the port is
    // closed and the record cleared directly.
    entry.close_port(static_cast<int>(session));
    ClearRecord(record);
    KALVEX_trace(KALVEX_TRACE_ERROR, kGroup, "SessionOpen, Failed to start the receive thread for %s", upperName);
    return -1;
  }
  if (TransportSessionInit(session) == 0) {
    // Here the thread does run, so the full close is needed; it works because the owner and attach
    // bits were set above.
    ClosePhysicalSession(session);
    KALVEX_trace(KALVEX_TRACE_ERROR, kGroup, "SessionOpen, Transport session init failed for %s", upperName);
    return -1;
  }
  KALVEX_trace(KALVEX_TRACE_INFO, kGroup, "SessionOpen, Succesfully opened session %d com port %s",
               static_cast<int>(session), upperName);
  return static_cast<int>(session);
}

}  // namespace
}  // namespace kalvex

using namespace kalvex;

// Returns the session index, or -1. Options reach the transport only when the port is really
// opened; attaching to an open session ignores them.
int KALVEX_SessionOpen(const char* name, const char* options) {
  if (!kalvex_attached() || name == nullptr) return -1;
  char upperName[128] = {};
  char upperOptions[128] = {};
  UpperCut(upperName, name, kTextLimit);
  UpperCut(upperOptions, options, kTextLimit);
  KALVEX_trace(KALVEX_TRACE_INFO, kGroup, "SessionOpen, %s, %s", upperName, upperOptions);

  std::lock_guard tableGuard(TransportTableLock());
  const int transport = FindTransport(upperName);

  SegmentLock lock;
  // A session whose owner was killed has no threads behind it: it is freed here and opened afresh.
  kalvex_reclaim_dead_clients(ReleaseDeadClients);
  char keptName[kNameKept + 1] = {};
  // Copies 30 bytes into 31 zeroed ones, which leaves the terminator in place.
  std::memcpy(keptName, upperName, kNameKept);
  int session = FindSession(keptName);
  // The mask holds one bit per process and no count, so a second open of the same name by one
  // process is refused.
  if (session >= 0 && Attached(kalvex_ph_sessions()[session])) {
    KALVEX_trace(KALVEX_TRACE_ERROR, kGroup, "SessionOpen, already connected to com port %s", upperName);
    SetErrno(KALVEX_ERR_ALREADY_CONNECTED);
    return -1;
  }
  if (session < 0) {
    KALVEX_trace(KALVEX_TRACE_INFO, kGroup, "Could not find existing session for this connection name");
    session = FreeSession();
  }
  // A full table and an unknown connection type share one error number; the latter also stops an
  // attach to an existing session.
  if (session < 0 || transport < 0) {
    KALVEX_trace(KALVEX_TRACE_ERROR, kGroup, "SessionOpen, max sessions reached or no suitable plugin for conn type %s",
                 upperName);
    SetErrno(KALVEX_ERR_MAX_SESSIONS);
    return -1;
  }
  KALVEX_trace(KALVEX_TRACE_INFO, kGroup, "SessionOpen, trying to open session %d", session);
  ph_session_record& record = kalvex_ph_sessions()[session];
  // FreeSession returns only unused records, so one in use here was found by name.
  if (LoadShared(record.in_use) != 0) {
    SetSharedBits(record.attach_mask, kalvex_client_bit());
    KALVEX_trace(KALVEX_TRACE_INFO, kGroup, "SessionOpen, Attaching to already open session %d on com port %s", session,
                 upperName);
    return session;
  }
  return CreateSession(static_cast<std::uint32_t>(session), static_cast<std::uint32_t>(transport), upperName,
                       upperOptions, keptName);
}

// Gives 1 on success and -1 otherwise. Of the failures, only session -1 sets the error number
// here.
int KALVEX_SessionOptions(int session, const char* option) {
  KALVEX_trace(KALVEX_TRACE_INFO, kGroup, "SessionOptions, Session %d trying to set option %s", session,
               option != nullptr ? option : "(null)");
  if (session == -1) {
    SetErrno(KALVEX_ERR_SESSION_GONE);
    return -1;
  }
  if (session < 0 || session >= static_cast<int>(kSessions) || option == nullptr || !kalvex_attached()) return -1;
  char upper[128] = {};
  UpperCut(upper, option, kTextLimit);
  ph_session_record& record = kalvex_ph_sessions()[session];
  if (!Attached(record) || !Owner(record)) return -1;
  std::lock_guard guard(TransportTableLock());
  kalvex_modify_option_fn modify = TransportOf(record).modify_option;
  if (modify != nullptr && modify(session, upper) != 0) {
    KALVEX_trace(KALVEX_TRACE_INFO, kGroup, "SessionOptions, Session %d succesfully set option %s", session, upper);
    return 1;
  }
  KALVEX_trace(KALVEX_TRACE_ERROR, kGroup, "SessionOptions, Session %d failed to set option %s", session, upper);
  return -1;
}

int KALVEX_SessionClose(int session) {
  if (session < 0 || session >= static_cast<int>(kSessions) || !kalvex_attached()) {
    SetErrno(KALVEX_ERR_SESSION_GONE);
    return 0;
  }
  try {
    SegmentLock lock;
    const int result = ClosePhysicalSession(static_cast<std::uint32_t>(session));
    // The lock is still held during this pause (200 ms by default), so others wanting the segment
    // wait as well. It also follows a close that returned 0.
    ZulOsSleep(kalvex_session_settings().closeSettleMs, kalvex_session_settings().closeSettleMs);
    return result;
  } catch (const std::exception&) {
    SetErrno(KALVEX_ERR_SESSION_GONE);
    return 0;
  }
}

namespace {

void ApplyBaud(int session, std::uint32_t rate) {
  char option[32];
  // KALVEX_SessionOptions upper-cases this, so the transport receives "BAUD=115200" for 115200.
  std::snprintf(option, sizeof option, "Baud=%u", rate);
  KALVEX_SessionOptions(session, option);
}

void Settle() { ZulOsSleep(kalvex_session_settings().baudSwitchSettleMs, kalvex_session_settings().baudSwitchSettleMs); }

}  // namespace

// Returns 1 once the connection check passes at the wanted rate. If the modem answers the query,
// it is told the new rate before the port follows; if not, the port alone tries the default rate
// and then the wanted one.
int KALVEX_RequestBaudrate(int session, int rate) {
  if (session < 0 || session >= static_cast<int>(kSessions) || !kalvex_attached()) return 0;
  ph_session_record& record = kalvex_ph_sessions()[session];
  if (!Owner(record)) return 0;
  const auto handle = static_cast<std::uint32_t>(session);
  const auto wanted = static_cast<std::uint32_t>(rate);
  char reply[50];
  if (SendAndReceive(handle, "at+ipr?", reply, sizeof reply, 1) == 0) {
    char command[32];
    std::snprintf(command, sizeof command, "at+ipr=%d", rate);
    if (SendAndReceive(handle, command, reply, sizeof reply, 1) == -1) return 0;
    // The command went out at the old rate, so the port changes only after this pause.
    Settle();
    char option[32];
    std::snprintf(option, sizeof option, "Baud=%d", rate);
    if (KALVEX_SessionOptions(session, option) != 1) return 0;
    if (KALVEX_ConnectionCheck(handle) == 0) {
      KALVEX_FlushReceiveBuffer(handle);
      StoreShared(record.baud_rate, wanted);
      return 1;
    }
    // baud_rate is stored only after a passed check, so it still holds the earlier rate, 115200
    // after a fresh open.
    ApplyBaud(session, LoadShared(record.baud_rate));
    KALVEX_FlushReceiveBuffer(handle);
    return 0;
  }
  ApplyBaud(session, kDefaultBaud);
  Settle();
  // An answer here means the modem runs at 115200, so the call returns 0 and the port stays at
  // that rate.
  if (KALVEX_ConnectionCheck(handle) == 0) {
    KALVEX_FlushReceiveBuffer(handle);
    return 0;
  }
  ApplyBaud(session, wanted);
  Settle();
  if (KALVEX_ConnectionCheck(handle) != 0) return 0;
  KALVEX_FlushReceiveBuffer(handle);
  return 1;
}
