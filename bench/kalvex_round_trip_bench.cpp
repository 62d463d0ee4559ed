// A command round trip through a serial channel session (send, the modem answers OK at once,
// the reply is received) beside a bare write/read loop over the same pty. The modem is a thread
// on the pty's far end. Reports commands per second, p50/p99 latency of each, their ratio, and
// the CPU an open but idle session uses.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "phy/library_lifecycle.h"
#include "phy/phy_session.h"
#include "platform/serial/tests/pty_pair.h"
#include "transport/channel_ops.h"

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

void BM_SessionCommandRoundTrip(benchmark::State& state) {
  platform::serial::testing::PtyPair pty(9);
  OkModem modem(pty.farEnd());
  if (kalvex_library_load() != 0) {
    state.SkipWithError("library cannot be used in this process");
    return;
  }
  kalvex::kalvex_session_settings().closeSettleMs = 0;
  const int session = KALVEX_SessionOpen("COM9", "baud=115200;RTS=1;DTR=0");
  if (session < 0) {
    kalvex_library_unload();
    state.SkipWithError("session did not open");
    return;
  }
  // An open session with nothing to do should cost nothing.
  const double cpuBefore = ProcessCpuSeconds();
  const auto idleStart = Clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const double idleWall = std::chrono::duration<double>(Clock::now() - idleStart).count();
  const double idleCpu = ProcessCpuSeconds() - cpuBefore;

  std::vector<double> latencies;
  char reply[64];
  for (auto _ : state) {
    const auto start = Clock::now();
    if (KALVEX_send(static_cast<std::uint32_t>(session), "at", 2) != 2 ||
        KALVEX_recv(static_cast<std::uint32_t>(session), reply, sizeof reply) != 0) {
      state.SkipWithError("round trip failed");
      break;
    }
    latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  state.SetItemsProcessed(state.iterations());
  ReportLatency(state, latencies);
  state.counters["idle_cpu_percent"] = 100.0 * idleCpu / idleWall;
  KALVEX_SessionClose(session);
  kalvex_library_unload();
}

void BM_BarePtyRoundTrip(benchmark::State& state) {
  platform::serial::testing::PtyPair pty(9);
  OkModem modem(pty.farEnd());
  const int near = ::open(pty.nearPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (near < 0) {
    state.SkipWithError("cannot open the near end");
    return;
  }
  std::vector<double> latencies;
  for (auto _ : state) {
    const auto start = Clock::now();
    if (write(near, "at\r", 3) != 3) {
      state.SkipWithError("write failed");
      break;
    }
    std::string got;
    while (got.find("OK\r\n") == std::string::npos) {
      char buffer[64];
      const ssize_t n = read(near, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  state.SetItemsProcessed(state.iterations());
  ReportLatency(state, latencies);
  close(near);
}

BENCHMARK(BM_SessionCommandRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BarePtyRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench_support::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintTimeRatio("KALVEX command round trip vs bare pty write/read", "BM_SessionCommandRoundTrip/real_time",
                          "BM_BarePtyRoundTrip/real_time");
  benchmark::Shutdown();
  return 0;
}
