// A transport plug-in for tests: connection type "comx". Port n reads what the test writes into
// the FIFO $KORVO_ROOT/dev/comx<n>.down, so the test decides how replies are cut into reads, and
// appends what the library sends to $KORVO_ROOT/dev/comx<n>.up. Trace start and stop are
// recorded as lines in $KORVO_ROOT/dev/comx.trace.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// Size of the session table; valid session numbers are 0 to 9.
constexpr int kSessions = 10;

// State of one session, guarded by Ports::lock. A down of -1 means the session is closed. The wake
// pipe gets a receive out of poll: recv_data watches wake[0] and close_port writes to wake[1].
// receivers counts the calls that may still be using the descriptors outside the lock.
struct Port {
  int down = -1;
  int up = -1;
  int wake[2] = {-1, -1};
  bool closing = false;
  int receivers = 0;
};

// The lock and the condition are shared by all sessions, so a waiter can be woken by another
// session's receive and must check its own count again.
struct Ports {
  std::mutex lock;
  std::condition_variable left;
  Port ports[kSessions];
};

Ports& All() {
  static Ports ports;  // no receive runs once the library is unloaded: every port is closed first
  return ports;
}

std::string DevPath(const std::string& name) {
  const char* root = std::getenv("KORVO_ROOT");
  return std::string(root != nullptr ? root : ".") + "/dev/" + name;
}

// strncpy leaves no terminator when the text fills the buffer, so the last byte is forced to zero:
// "comx" into 4 bytes becomes "com".
void CopyCut(const char* text, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return;
  std::strncpy(buffer, text, static_cast<std::size_t>(size));
  buffer[size - 1] = '\0';
}

// Failures are dropped here, so start_trace and stop_trace answer 1 even when no line was
// recorded.
void RecordTrace(const char* what, int session) {
  const std::string line = std::string(what) + " " + std::to_string(session) + "\n";
  const int fd = open(DevPath("comx.trace").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (fd < 0) return;
  if (write(fd, line.data(), line.size()) < 0) {
  }
  close(fd);
}

bool Valid(int session) { return session >= 0 && session < kSessions; }

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int query_conn_types(char* buffer, int size) {
  CopyCut("comx", buffer, size);
  return 1;
}

// The caller must supply at least 208 writable bytes. All are zeroed except the two 32-bit values
// at offsets 32 and 36.
__attribute__((visibility("default"))) int plugin_dll_info(void* record) {
  auto* bytes = static_cast<unsigned char*>(record);
  std::memset(bytes, 0, 208);
  const std::uint32_t version = 2;
  const std::uint32_t word = 7;
  std::memcpy(bytes + 32, &version, 4);
  std::memcpy(bytes + 36, &word, 4);
  return 1;
}

__attribute__((visibility("default"))) int start_trace(int session) {
  RecordTrace("start_trace", session);
  return 1;
}

__attribute__((visibility("default"))) int stop_trace(int session) {
  RecordTrace("stop_trace", session);
  return 1;
}

// The port text picks the files and the session picks the slot, independently: port "1" on session
// 4 uses comx1.down and comx1.up. A session already open is refused and keeps its descriptors.
__attribute__((visibility("default"))) int open_port(const char* port, const char*, int session) {
  if (!Valid(session) || port == nullptr) return 0;
  Ports& all = All();
  std::lock_guard guard(all.lock);
  Port& p = all.ports[session];
  if (p.down >= 0) return 0;
  const std::string base = std::string("comx") + port;
  // The FIFO must already exist, as there is no O_CREAT. Opening it for reading and writing avoids
  // waiting for a writer, and keeps poll from reporting a hang-up when the test closes its end.
  p.down = open(DevPath(base + ".down").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  p.up = open(DevPath(base + ".up").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  // The pipe is tried last, so on any failure only down and up can need closing.
  if (p.down < 0 || p.up < 0 || pipe2(p.wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    if (p.down >= 0) close(p.down);
    if (p.up >= 0) close(p.up);
    p = Port{};
    return 0;
  }
  return 1;
}

__attribute__((visibility("default"))) int close_port(int session) {
  if (!Valid(session)) return 1;
  Ports& all = All();
  std::unique_lock guard(all.lock);
  Port& p = all.ports[session];
  if (p.down < 0) return 1;
  // Set before waiting, so that no new receive joins while the present ones leave.
  p.closing = true;
  // Wake a receive blocked in poll and let it leave before its descriptors go.
  while (p.receivers > 0) {
    // No one reads this byte back, so the pipe stays readable and wakes every receive polling on
    // the session.
    if (write(p.wake[1], "x", 1) < 0) {
    }
    // Waiting releases the lock, which recv_data needs to lower the count.
    all.left.wait(guard);
  }
  // With no receivers left, no poll or read can still hold these numbers, which the system may
  // hand out again once closed.
  close(p.down);
  close(p.up);
  close(p.wake[0]);
  close(p.wake[1]);
  p = Port{};
  return 1;
}

__attribute__((visibility("default"))) int modify_option(int session, const char*) { return Valid(session) ? 1 : 0; }

__attribute__((visibility("default"))) int send_data(int session, const char* data, int length) {
  if (!Valid(session)) return 0;
  Ports& all = All();
  std::lock_guard guard(all.lock);
  Port& p = all.ports[session];
  if (p.up < 0) return 0;
  // All or nothing for the caller: a partial write also answers 0. Writing under the lock keeps
  // close_port from closing the descriptor midway.
  return write(p.up, data, static_cast<std::size_t>(length)) == length ? length : 0;
}

__attribute__((visibility("default"))) int recv_data(int session, char* buffer, int size) {
  if (!Valid(session) || size <= 0) return 0;
  Ports& all = All();
  int down = -1;
  int wake = -1;
  {
    std::lock_guard guard(all.lock);
    Port& p = all.ports[session];
    if (p.down < 0 || p.closing) return 0;
    // The descriptors are copied and the receive counted in one locked step; close_port then waits
    // for that count, so the copies stay valid during the unlocked poll.
    down = p.down;
    wake = p.wake[0];
    ++p.receivers;
  }
  pollfd watched[2] = {{down, POLLIN, 0}, {wake, POLLIN, 0}};
  int got = 0;
  // There is no timeout, so an idle port blocks until data or a wake. Data wins when both are
  // ready; a wake alone gives 0.
  if (poll(watched, 2, -1) > 0 && (watched[0].revents & POLLIN) != 0) {
    const ssize_t n = read(down, buffer, static_cast<std::size_t>(size));
    // The descriptor does not block, so if another receive took the data first, read fails and the
    // answer is 0.
    got = n > 0 ? static_cast<int>(n) : 0;
  }
  {
    std::lock_guard guard(all.lock);
    --all.ports[session].receivers;
  }
  // Comes after the count is lowered, so a waiting close_port sees the new value.
  all.left.notify_all();
  return got;
}

// A fixed answer that does not consult the session table.
__attribute__((visibility("default"))) int query_open_ports(const char*, char* buffer, int size) {
  CopyCut("COMX1", buffer, size);
  return 1;
}

__attribute__((visibility("default"))) int query_conn_options(const char*, char* buffer, int size) {
  CopyCut("none", buffer, size);
  return 1;
}

__attribute__((visibility("default"))) int query_option_range(const char*, const char*, char* buffer, int size) {
  CopyCut("", buffer, size);
  return 1;
}

}  // extern "C"
