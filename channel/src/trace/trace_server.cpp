#include "trace/trace_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "trace/loopback_peer.h"
#include "trace/trace.h"
#include "util/process_lifetime.h"

namespace kalvex::trace {
namespace {

constexpr int kBacklog = 32;

struct Server {
  std::mutex lock;
  std::condition_variable changed;
  std::thread thread;
  int stopFd = -1;
  int tid = 0;
  std::uint16_t listeningPort = 0;
  bool ended = false;  // the thread gave up or finished
};

Server& TheServer() {
  static Server* server = kalvex::KeptForProcess(new Server);
  return *server;
}

void ReportSystemError(const char* step) { std::fprintf(stderr, "%s: %s\n", step, std::strerror(errno)); }

void Announce(Server& server, std::uint16_t port, bool ended) {
  std::lock_guard guard(server.lock);
  server.listeningPort = port;
  server.ended = ended;
  server.changed.notify_all();
}

// The port is held by a program of its own (another user's, it may be): clients pointed at it
// would hand it their text, so the user is told plainly, on the console and in the trace.
void ReportPortHeld(std::uint16_t port) {
  std::string holder = "another program";
  if (const std::optional<uid_t> user = PortListenerUser(port)) {
    holder += " (uid " + std::to_string(*user);
    const long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(*user, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
      holder += std::string(", user ") + found->pw_name;
    }
    holder += ")";
  }
  const std::string text = "The trace port " + std::to_string(port) + " is held by " + holder +
                           ": the trace server is not running; point no trace client at this port";
  KALVEX_trace(KALVEX_TRACE_ERROR, "trace", "%s", text.c_str());
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

// Returns the listening socket, or -1 after reporting the failed step.
int Listen(std::uint16_t port) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) {
    ReportSystemError("socket");
    return -1;
  }
  const int reuse = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never reachable from other hosts
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    const bool held = errno == EADDRINUSE;
    ReportSystemError("bind");
    close(listener);
    if (held) ReportPortHeld(port);
    return -1;
  }
  if (listen(listener, kBacklog) != 0) {
    ReportSystemError("listen");
    close(listener);
    return -1;
  }
  return listener;
}

std::uint16_t BoundPort(int listener) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

// Text injected into the trace must come from the user whose trace it is (or root). A client
// whose user the system cannot tell is refused as well: another user could hide that way, by
// closing at once (the row then left names no one). Called before anything of the client's is
// read.
bool SameUser(int connection) {
  const std::optional<uid_t> user = LoopbackPeerUser(connection);
  if (!user) {
    KALVEX_trace(KALVEX_TRACE_WARN, "trace", "Trace server refused a client whose user cannot be told");
    return false;
  }
  if (*user == geteuid() || *user == 0) return true;
  KALVEX_trace(KALVEX_TRACE_WARN, "trace", "Trace server refused a client of user %u", static_cast<unsigned>(*user));
  return false;
}

void Serve(std::uint16_t port, int stopFd) {
  Server& server = TheServer();
  {
    std::lock_guard guard(server.lock);
    server.tid = static_cast<int>(syscall(SYS_gettid));
  }
  KALVEX_trace(KALVEX_TRACE_INFO, "trace", "Setting up socket on %d", port);
  std::printf("Setting up socket on %d\n", port);
  std::fflush(stdout);
  const int listener = Listen(port);
  if (listener < 0) {
    Announce(server, 0, true);
    return;
  }
  Announce(server, BoundPort(listener), false);

  int clients[kMaxClients];
  for (int& client : clients) client = -1;
  while (kalvex_tracing()) {
    pollfd fds[2 + kMaxClients];
    int slotOf[2 + kMaxClients];
    nfds_t count = 0;
    fds[count++] = {stopFd, POLLIN, 0};
    fds[count++] = {listener, POLLIN, 0};
    for (int slot = 0; slot < kMaxClients; ++slot) {
      if (clients[slot] < 0) continue;
      slotOf[count] = slot;
      fds[count++] = {clients[slot], POLLIN, 0};
    }
    // Without a time-out: the stop descriptor wakes the thread, so an idle server costs nothing.
    if (poll(fds, count, -1) < 0) {
      if (errno != EINTR) ReportSystemError("select");
      continue;
    }
    if (fds[0].revents != 0) break;
    // Clients first: a connection that ended frees its slot before a new one is accepted.
    for (nfds_t i = 2; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      const int slot = slotOf[i];
      char buffer[kReceiveBuffer] = {};
      const ssize_t received = recv(clients[slot], buffer, sizeof buffer - 1, 0);
      if (received <= 0) {
        if (received < 0) ReportSystemError("recv");
        close(clients[slot]);  // the connection ended: drop the client
        clients[slot] = -1;
        continue;
      }
      if (buffer[0] != '\0') {
        char group[16];
        std::snprintf(group, sizeof group, "Socket#%d", slot);
        KALVEX_trace_ascii(KALVEX_TRACE_INFO, group, "%s", buffer);
      }
    }
    if ((fds[1].revents & POLLIN) != 0) {
      const int accepted = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (accepted < 0) {
        ReportSystemError("accept");
      } else if (!SameUser(accepted)) {
        close(accepted);
      } else {
        int slot = 0;
        while (slot < kMaxClients && clients[slot] >= 0) ++slot;
        if (slot < kMaxClients) {
          clients[slot] = accepted;
        } else {
          close(accepted);  // the table is full
        }
      }
    }
  }
  for (int client : clients) {
    if (client >= 0) close(client);
  }
  close(listener);
  Announce(server, 0, true);
}

}  // namespace

void StartServer(std::uint16_t port) {
  Server& server = TheServer();
  std::lock_guard guard(server.lock);
  if (server.thread.joinable()) return;
  server.stopFd = eventfd(0, EFD_CLOEXEC);
  if (server.stopFd < 0) return;
  server.listeningPort = 0;
  server.ended = false;
  const int stopFd = server.stopFd;
  server.thread = std::thread([port, stopFd] { Serve(port, stopFd); });
}

void StopServer() {
  Server& server = TheServer();
  std::thread thread;
  int stopFd = -1;
  {
    std::lock_guard guard(server.lock);
    if (!server.thread.joinable()) return;
    thread = std::move(server.thread);
    stopFd = server.stopFd;
  }
  const std::uint64_t one = 1;
  if (write(stopFd, &one, sizeof one) != static_cast<ssize_t>(sizeof one)) ReportSystemError("eventfd");
  thread.join();
  close(stopFd);
  std::lock_guard guard(server.lock);
  server.stopFd = -1;
  server.tid = 0;
}

std::uint16_t WaitListening(std::uint32_t milliseconds) {
  Server& server = TheServer();
  std::unique_lock guard(server.lock);
  server.changed.wait_for(guard, std::chrono::milliseconds(milliseconds),
                          [&] { return server.listeningPort != 0 || server.ended; });
  return server.listeningPort;
}

int ServerThreadId() {
  Server& server = TheServer();
  std::lock_guard guard(server.lock);
  return server.tid;
}

}  // namespace kalvex::trace
