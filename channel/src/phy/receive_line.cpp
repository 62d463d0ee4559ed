#include "phy/receive_line.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "phy/com_transport.h"
#include "phy/transport_table.h"
#include "segment/kalvex_common.h"
#include "segment/shared_access.h"
#include "trace/trace.h"
#include "transport/tp_session.h"
#include "util/process_lifetime.h"
#include "zul/zul.h"

namespace kalvex {
namespace {

constexpr const char* kGroup = "phy_conf";
constexpr std::uint32_t kDemuxThreshold = 1024;
constexpr std::uint32_t kEmptyReadsBeforeBackOff = 16;
constexpr std::uint32_t kBackOffMs = 10;
// While a reader has held the line for less than kShortHold, the thread looks this often whether
// it came back: a reader that gives it back does not wake the thread, so a reader sending its
// next command at once finds the line free, and text that comes while nobody holds it waits at
// most this long. A reader that holds it longer (a slow answer, an idle listener) wakes the
// thread when it gives the line back, and the thread sleeps until then.
constexpr auto kLookAgain = std::chrono::milliseconds(1);
constexpr auto kShortHold = std::chrono::milliseconds(5);
constexpr int kReleaseAttempts = 3;

enum class Holder { kNone, kThread, kReader };

// Guarded by `lock`, except the text held, which only the holder of the line touches.
struct LineState {
  std::mutex lock;
  std::condition_variable changed;
  bool threadRunning = false;
  bool threadSleeping = false;  // until a reader gives the line back
  Holder holder = Holder::kNone;
  std::chrono::steady_clock::time_point readerSince{};
  int readersWaiting = 0;  // readers waiting for the thread to let go of the line
  std::uint32_t held = 0;  // text received after the last demultiplexed message
  std::uint32_t total = 0;  // bytes received since the thread started, for the trace
};

LineState& LineOf(std::uint32_t session) {
  static LineState* lines = KeptForProcess(new LineState[kSessions]);  // readers may outlive statics
  return lines[session % kSessions];
}

bool Stopping(const ph_session_record& record) { return LoadShared(record.stop) != 0; }

// One read of the line into the session's receive buffer and, once a line end came (or the
// text grew long), the demultiplexing of what is complete. `receive` reads into (text, room).
// What `receive` returned.
template <typename Receive>
int ReceiveStep(std::uint32_t session, ph_session_record& record, LineState& line, Receive receive) {
  char* buffer = static_cast<char*>(kalvex_pool_pointer(record.rx_buffer, PHY_RX_DATA_BUFFER_SIZE + 1));
  if (buffer == nullptr) return 0;
  std::uint32_t& held = line.held;
  const int got = receive(buffer + held, static_cast<int>(PHY_RX_DATA_BUFFER_SIZE - held));
  if (got <= 0) return got;
  held += static_cast<std::uint32_t>(got);
  line.total += static_cast<std::uint32_t>(got);
  KALVEX_trace(KALVEX_TRACE_DEBUG, kGroup, "Received data. total_rx_size = %u", line.total);
  if (held <= 2) return got;
  const bool lineEnd = buffer[held - 2] == '\r' && buffer[held - 1] == '\n';
  if (!lineEnd && held <= kDemuxThreshold) return got;
  buffer[held] = '\0';
  KALVEX_trace_ascii(KALVEX_TRACE_DEBUG, kGroup, "Received data: %s", buffer);
  std::uint32_t start = 0;
  for (std::uint32_t i = held; i > 0; --i) {
    if (buffer[i - 1] == '\0') {
      start = i;
      break;
    }
  }
  const std::uint32_t consumed = start + RxDemux(session, buffer + start, held - start);
  KALVEX_trace(KALVEX_TRACE_DEBUG, kGroup, "RxThread, called rx_demux for session %u, len %u, remaining %u", session,
               held, held - consumed);
  if (consumed >= held) {
    held = 0;
  } else if (consumed > 0) {
    std::memmove(buffer, buffer + consumed, held - consumed);
    held -= consumed;
  } else if (held == PHY_RX_DATA_BUFFER_SIZE) {
    // A full buffer without a line end would never be consumed: drop it rather than stall.
    KALVEX_trace(KALVEX_TRACE_ERROR, kGroup, "RxThread, receive buffer full without line end on session %u, %u bytes dropped",
                 session, held);
    held = 0;
  }
  return got;
}

}  // namespace

void RunReceiveThread(std::uint32_t session) {
  ph_session_record& record = kalvex_ph_sessions()[session];
  const kalvex_recv_data_fn receive = TransportTable()[record.transport].recv_data;
  LineState& line = LineOf(session);
  {
    const std::lock_guard hold(line.lock);
    line.threadRunning = true;
    line.holder = Holder::kNone;
    line.held = 0;
    line.total = 0;
  }
  std::uint32_t emptyReads = 0;
  while (!Stopping(record)) {
    {
      std::unique_lock hold(line.lock);
      while (!Stopping(record) && (line.holder != Holder::kNone || line.readersWaiting > 0)) {
        if (line.holder == Holder::kReader && std::chrono::steady_clock::now() - line.readerSince >= kShortHold) {
          line.threadSleeping = true;
          line.changed.wait(hold);
          line.threadSleeping = false;
        } else {
          line.changed.wait_for(hold, kLookAgain);
        }
      }
      if (Stopping(record)) break;
      line.holder = Holder::kThread;
    }
    const int got = ReceiveStep(session, record, line, [&](char* text, int room) {
      return receive(static_cast<int>(session), text, room);
    });
    bool released = false;
    {
      const std::lock_guard hold(line.lock);
      line.holder = Holder::kNone;
      released = line.readersWaiting > 0;
    }
    if (released) line.changed.notify_all();
    if (got > 0) {
      emptyReads = 0;
    } else if (!released && ++emptyReads > kEmptyReadsBeforeBackOff) {
      // A port that fails at once (a device gone) must not turn this thread into a busy loop.
      ZulOsSleep(kBackOffMs, kBackOffMs);
    }
  }
  {
    const std::lock_guard hold(line.lock);
    line.threadRunning = false;
  }
  line.changed.notify_all();
}

void WakeReceiveThread(std::uint32_t session) {
  LineState& line = LineOf(session);
  // Taken once so that a thread between its look at the stop flag and its sleep gets the wake-up.
  { const std::lock_guard hold(line.lock); }
  line.changed.notify_all();
}

ReaderLine::ReaderLine(std::uint32_t session) : session_(session) {
  if (session >= kSessions) return;
  const ph_session_record& record = kalvex_ph_sessions()[session];
  if (TransportTable()[record.transport].recv_data != &com_transport::recv_data) return;
  LineState& line = LineOf(session);
  std::unique_lock hold(line.lock);
  if (!line.threadRunning || line.holder == Holder::kReader || Stopping(record)) return;
  ++line.readersWaiting;
  // The thread lets go within one look when its wait is released; one that cannot (it waits for
  // the port, which a write on a held line keeps) is left reading.
  for (int attempt = 0; attempt < kReleaseAttempts && line.holder == Holder::kThread && line.threadRunning &&
                        !Stopping(record);
       ++attempt) {
    hold.unlock();
    // A release that comes before the thread's wait has started ends nothing: sent again until it lets go.
    com_transport::release_receivers(static_cast<int>(session));
    hold.lock();
    line.changed.wait_for(hold, kLookAgain, [&] { return line.holder != Holder::kThread || !line.threadRunning; });
  }
  --line.readersWaiting;
  if (line.holder == Holder::kNone && line.threadRunning && !Stopping(record)) {
    line.holder = Holder::kReader;
    line.readerSince = std::chrono::steady_clock::now();
    held_ = true;
  } else if (line.readersWaiting == 0) {
    line.changed.notify_all();  // a thread that let go for nothing reads again
  }
}

ReaderLine::~ReaderLine() { GiveBack(false); }

void ReaderLine::GiveBack(bool wakeThread) {
  if (!held_) return;
  held_ = false;
  LineState& line = LineOf(session_);
  bool wake = false;
  {
    const std::lock_guard hold(line.lock);
    line.holder = Holder::kNone;
    wake = wakeThread || line.threadSleeping;
  }
  if (wake) line.changed.notify_all();
}

bool ReaderLine::Receive(std::uint32_t milliseconds) {
  if (!held_) return false;
  if (milliseconds == 0) return true;
  ph_session_record& record = kalvex_ph_sessions()[session_];
  const int got = Stopping(record) ? com_transport::kReceiveEnded
                                   : ReceiveStep(session_, record, LineOf(session_), [&](char* text, int room) {
                                       return com_transport::recv_data_within(static_cast<int>(session_), text, room,
                                                                              milliseconds);
                                     });
  if (got != com_transport::kReceiveEnded) return true;
  GiveBack(true);
  return false;
}

}  // namespace kalvex
