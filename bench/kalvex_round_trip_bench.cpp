// A command round trip through a serial channel session (send, the modem answers OK at once,
// the reply is received) beside a bare write/read loop over the same pty. The modem is a thread
// on the pty's far end. Reports commands per second, p50/p99 latency of each, their ratio, and
// the CPU an open but idle session uses; then the two in alternating blocks within one run
// (steadier ratio on a machine whose speed drifts). Then 1 and 4 processes sharing the port: the owner on
// channel 0, each other process (this program again, with --client) on a dedicated channel of
// its own, all sending for the same window; reports the total rate and each one's share.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "testing/pty_pair.h"
#include "phy/kalvex_errno.h"
#include "phy/library_lifecycle.h"
#include "phy/phy_session.h"
#include "transport/channel_ops.h"
#include "transport/tp_session.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Answers every command line on the far end at once: OK, except the channel-configuration
// check, which a modem without channels refuses.
class OkModem {
 public:
  explicit OkModem(int far) : far_(far), thread_([this] { Run(); }) {}
  ~OkModem() {
    stop_ = true;
    thread_.join();
  }

 private:
  void Run() {
    std::string pending;
    while (!stop_) {
      pollfd fd{far_, POLLIN, 0};
      if (poll(&fd, 1, 50) <= 0) continue;
      char buffer[512];
      const ssize_t n = read(far_, buffer, sizeof buffer);
      if (n <= 0) continue;
      pending.append(buffer, static_cast<std::size_t>(n));
      for (auto cr = pending.find('\r'); cr != std::string::npos; cr = pending.find('\r')) {
        const bool check = pending.compare(0, 10, "at@gticom:") == 0;
        pending.erase(0, cr + 1);
        const char* reply = check ? "\r\nERROR\r\n" : "\r\nOK\r\n";
        if (write(far_, reply, std::char_traits<char>::length(reply)) < 0) return;
      }
    }
  }

  int far_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void ReportLatency(benchmark::State& state, std::vector<double>& microseconds) {
  if (microseconds.empty()) return;
  std::sort(microseconds.begin(), microseconds.end());
  state.counters["p50_us"] = microseconds[microseconds.size() / 2];
  state.counters["p99_us"] = microseconds[std::min(microseconds.size() - 1, microseconds.size() * 99 / 100)];
}

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The library loaded and a session opened on COM9, a pty whose far end the OK modem plays; the
// benchmark is skipped with the reason when either fails.
class OwnedSession {
 public:
  explicit OwnedSession(benchmark::State& state) : modem_(pty_.farEnd()) {
    if (kalvex_library_load() != 0) {
      state.SkipWithError("library cannot be used in this process");
      return;
    }
    loaded_ = true;
    kalvex::kalvex_session_settings().closeSettleMs = 0;
    session_ = KALVEX_SessionOpen("COM9", "baud=115200;RTS=1;DTR=0");
    if (session_ < 0) state.SkipWithError("session did not open");
  }
  ~OwnedSession() {
    if (session_ >= 0) KALVEX_SessionClose(session_);
    if (loaded_) kalvex_library_unload();
  }
  OwnedSession(const OwnedSession&) = delete;
  OwnedSession& operator=(const OwnedSession&) = delete;

  int session() const { return session_; }  // -1: not open

 private:
  korvo::testing::PtyPair pty_{9};
  OkModem modem_;
  bool loaded_ = false;
  int session_ = -1;
};

bool SessionRoundTrip(int session) {
  char reply[64];
  return KALVEX_send(static_cast<std::uint32_t>(session), "at", 2) == 2 &&
         KALVEX_recv(static_cast<std::uint32_t>(session), reply, sizeof reply) == 0;
}

// The anchor: the command written straight to a pty whose far end an OK modem plays, and the
// answer read back until its final line.
class BareLine {
 public:
  explicit BareLine(int number) : pty_(number), modem_(pty_.farEnd()) {
    near_ = ::open(pty_.nearPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  ~BareLine() {
    if (near_ >= 0) close(near_);
  }
  BareLine(const BareLine&) = delete;
  BareLine& operator=(const BareLine&) = delete;

  bool open() const { return near_ >= 0; }
  bool RoundTrip() const {
    if (write(near_, "at\r", 3) != 3) return false;
    std::string got;
    while (got.find("OK\r\n") == std::string::npos) {
      char buffer[64];
      const ssize_t n = read(near_, buffer, sizeof buffer);
      if (n <= 0) return false;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }

 private:
  korvo::testing::PtyPair pty_;
  OkModem modem_;
  int near_ = -1;
};

void BM_SessionCommandRoundTrip(benchmark::State& state) {
  const OwnedSession owned(state);
  const int session = owned.session();
  if (session < 0) return;
  // An open session with nothing to do should cost nothing.
  const double cpuBefore = ProcessCpuSeconds();
  const auto idleStart = Clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const double idleWall = std::chrono::duration<double>(Clock::now() - idleStart).count();
  const double idleCpu = ProcessCpuSeconds() - cpuBefore;

  std::vector<double> latencies;
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!SessionRoundTrip(session)) {
      state.SkipWithError("round trip failed");
      break;
    }
    latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  state.SetItemsProcessed(state.iterations());
  ReportLatency(state, latencies);
  state.counters["idle_cpu_percent"] = 100.0 * idleCpu / idleWall;
}

void BM_BarePtyRoundTrip(benchmark::State& state) {
  const BareLine bare(9);
  if (!bare.open()) {
    state.SkipWithError("cannot open the near end");
    return;
  }
  std::vector<double> latencies;
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!bare.RoundTrip()) {
      state.SkipWithError("round trip failed");
      break;
    }
    latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  state.SetItemsProcessed(state.iterations());
  ReportLatency(state, latencies);
}

// The two round trips in alternating blocks, so both see the machine in the same state: on a
// shared machine whose speed drifts between runs, their ratio is steadier than that of two
// benchmarks run one after the other. An iteration is one block of each.
void BM_SessionBesideBarePty(benchmark::State& state) {
  constexpr int kBlock = 50;
  const OwnedSession owned(state);
  const int session = owned.session();
  if (session < 0) return;
  const BareLine bare(8);
  if (!bare.open()) {
    state.SkipWithError("cannot open the near end");
    return;
  }
  double sessionSeconds = 0;
  double bareSeconds = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    bool done = true;
    for (int i = 0; i < kBlock && done; ++i) done = SessionRoundTrip(session);
    const auto middle = Clock::now();
    for (int i = 0; i < kBlock && done; ++i) done = bare.RoundTrip();
    if (!done) {
      state.SkipWithError("round trip failed");
      break;
    }
    sessionSeconds += std::chrono::duration<double>(middle - start).count();
    bareSeconds += std::chrono::duration<double>(Clock::now() - middle).count();
  }
  const double trips = static_cast<double>(state.iterations()) * kBlock;
  if (trips > 0 && bareSeconds > 0) {
    state.counters["session_us"] = 1e6 * sessionSeconds / trips;
    state.counters["bare_us"] = 1e6 * bareSeconds / trips;
    state.counters["ratio"] = sessionSeconds / bareSeconds;
  }
}

// Round trips on `handle` until `window` has passed; how many were done, or -1 on a failure.
// Channel 0 takes plain AT commands, a dedicated channel the GTI form the library addresses to it.
long RoundTripsFor(std::uint32_t handle, std::chrono::milliseconds window) {
  const std::string command = handle == 0 ? "at" : "at@nvm:x?";
  char reply[64];
  long done = 0;
  for (const auto end = Clock::now() + window; Clock::now() < end; ++done) {
    const int sent = KALVEX_send(handle, command.data(), static_cast<int>(command.size()));
    const int received = sent > 0 ? KALVEX_recv(handle, reply, sizeof reply) : -9;
    if (received != 0) {
      std::fprintf(stderr, "round trip on %x after %ld: sent %d, received %d: %s\n", handle, done, sent, received,
                   KALVEX_err_string(KALVEX_errno()));
      return -1;
    }
  }
  return done;
}

std::chrono::milliseconds ShareWindow() {
  const char* text = std::getenv("KALVEX_BENCH_SHARE_MS");
  const long value = text != nullptr ? std::atol(text) : 0;
  return std::chrono::milliseconds(value > 0 ? value : 500);
}

// Another process on the owner's session: this program with --client, talked to through pipes.
// It answers "ready" once attached, and for each "go" line the number of its round trips.
class ClientProcess {
 public:
  explicit ClientProcess(const std::string& port) {
    int toChild[2];
    int fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path(self, n > 0 ? static_cast<std::size_t>(n) : 0);
    std::string flag = "--client";
    std::string name = port;
    std::string window = std::to_string(ShareWindow().count());
    char* argv[] = {path.data(), flag.data(), name.data(), window.data(), nullptr};
    if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(fromChild[1]);
    in_ = toChild[1];
    out_ = fdopen(fromChild[0], "r");
  }
  ~ClientProcess() {
    if (in_ >= 0) close(in_);  // the client ends at the end of its input
    if (out_ != nullptr) fclose(out_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  ClientProcess(const ClientProcess&) = delete;
  ClientProcess& operator=(const ClientProcess&) = delete;

  bool Go() { return pid_ > 0 && write(in_, "go\n", 3) == 3; }
  // The next line's number, or -1.
  long Read() {
    char line[64] = {};
    return out_ != nullptr && std::fgets(line, sizeof line, out_) != nullptr ? std::atol(line) : -1;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  FILE* out_ = nullptr;
};

int ClientMain(const char* port, long windowMs) {
  if (kalvex_library_load() != 0) return 1;
  const int session = KALVEX_SessionOpen(port, "baud=115200");
  const int channel = session >= 0 ? KALVEX_DedChOpen(session) : -1;
  if (channel < 0) {
    std::fprintf(stderr, "client: session %d, channel %d: %s\n", session, channel, KALVEX_err_string(KALVEX_errno()));
  }
  std::printf("%d\n", channel >= 0 ? 1 : -1);
  std::fflush(stdout);
  char line[16];
  while (channel >= 0 && std::fgets(line, sizeof line, stdin) != nullptr) {
    std::printf("%ld\n", RoundTripsFor(static_cast<std::uint32_t>(channel), std::chrono::milliseconds(windowMs)));
    std::fflush(stdout);
  }
  if (channel >= 0) KALVEX_DedChClose(static_cast<std::uint32_t>(channel));
  kalvex_library_unload();
  return 0;
}

void BM_SharedPortRoundTrips(benchmark::State& state) {
  const auto processes = static_cast<std::size_t>(state.range(0));
  const OwnedSession owned(state);
  const int session = owned.session();
  if (session < 0) return;
  std::vector<std::unique_ptr<ClientProcess>> clients;
  for (std::size_t i = 1; i < processes; ++i) {
    clients.push_back(std::make_unique<ClientProcess>("COM9"));
  }
  bool ready = true;
  for (auto& client : clients) ready = ready && client->Read() == 1;
  double owner = 0;
  double others = 0;
  double seconds = 0;
  for (auto _ : state) {
    for (auto& client : clients) ready = ready && client->Go();
    const auto start = Clock::now();
    const long mine = ready ? RoundTripsFor(static_cast<std::uint32_t>(session), ShareWindow()) : -1;
    long theirs = 0;
    for (auto& client : clients) {
      const long count = client->Read();
      theirs = count < 0 || theirs < 0 ? -1 : theirs + count;
    }
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    if (mine < 0 || theirs < 0) {
      state.SkipWithError("a process could not attach or a round trip failed");
      break;
    }
    owner += static_cast<double>(mine);
    others += static_cast<double>(theirs);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(owner + others));
  if (seconds > 0) {
    state.counters["total_per_s"] = (owner + others) / seconds;
    state.counters["owner_per_s"] = owner / seconds;
    if (!clients.empty()) {
      const double client = others / static_cast<double>(clients.size()) / seconds;
      state.counters["client_per_s"] = client;
      state.counters["owner_to_client"] = client > 0 ? owner / seconds / client : 0;
    }
  }
  clients.clear();  // they leave the session before its owner closes it
}

BENCHMARK(BM_SessionCommandRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BarePtyRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SessionBesideBarePty)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SharedPortRoundTrips)->Arg(1)->Arg(4)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--client") == 0) return ClientMain(argv[2], std::atol(argv[3]));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench_support::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintTimeRatio("KALVEX command round trip vs bare pty write/read", "BM_SessionCommandRoundTrip/real_time",
                          "BM_BarePtyRoundTrip/real_time");
  benchmark::Shutdown();
  return 0;
}
