// What the benchmarks share: the eventfd ping-pong anchor (the bare kernel wake-up between two
// threads) and a reporter that keeps each run's figures so a program can print its ratios.
#pragma once

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

namespace bench_support {

inline bool Signal(int fd) {
  const std::uint64_t one = 1;
  return write(fd, &one, sizeof one) == static_cast<ssize_t>(sizeof one);
}

inline bool Await(int fd) {
  std::uint64_t count = 0;
  return read(fd, &count, sizeof count) == static_cast<ssize_t>(sizeof count);
}

// One round trip per iteration: wake a peer thread through an eventfd, be woken back.
inline void EventfdRoundTrip(benchmark::State& state) {
  const int ping = eventfd(0, EFD_CLOEXEC);
  const int pong = eventfd(0, EFD_CLOEXEC);
  std::atomic<bool> stopping{false};
  std::thread peer([&] {
    while (Await(ping) && !stopping.load()) {
      Signal(pong);
    }
  });

  for (auto _ : state) {
    if (!Signal(ping) || !Await(pong)) {
      state.SkipWithError("eventfd failed");
      break;
    }
  }

  stopping = true;
  Signal(ping);
  peer.join();
  close(ping);
  close(pong);
}

// Prints as the console does and keeps, per run name ("BM_X/threads:4"), the real time per
// iteration in nanoseconds and the items per second.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  struct Figures {
    double nanoseconds = 0;
    double itemsPerSecond = 0;
  };

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        Figures& figures = m_figures[run.run_name.str()];
        figures.nanoseconds = run.GetAdjustedRealTime() * benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
                              benchmark::GetTimeUnitMultiplier(run.time_unit);
        const auto items = run.counters.find("items_per_second");
        figures.itemsPerSecond = items != run.counters.end() ? static_cast<double>(items->second) : 0;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  const Figures* Find(const std::string& runName) const {
    const auto found = m_figures.find(runName);
    return found != m_figures.end() ? &found->second : nullptr;
  }

  // "<label>: <hot> ns, <anchor> ns, ratio <hot/anchor>", or why not.
  void PrintTimeRatio(const char* label, const std::string& hot, const std::string& anchor) const {
    const Figures* h = Find(hot);
    const Figures* a = Find(anchor);
    if (h == nullptr || a == nullptr || a->nanoseconds <= 0) {
      std::printf("%s: ratio not available (both %s and %s must run)\n", label, hot.c_str(), anchor.c_str());
      return;
    }
    std::printf("%s: %.0f ns, anchor %.0f ns, ratio %.2f\n", label, h->nanoseconds, a->nanoseconds,
                h->nanoseconds / a->nanoseconds);
  }

  // "<label>: <hot> items/s, anchor <anchor> items/s, ratio <anchor/hot>" (how many times
  // slower the hot path is).
  void PrintRateRatio(const char* label, const std::string& hot, const std::string& anchor) const {
    const Figures* h = Find(hot);
    const Figures* a = Find(anchor);
    if (h == nullptr || a == nullptr || h->itemsPerSecond <= 0) {
      std::printf("%s: ratio not available (both %s and %s must run)\n", label, hot.c_str(), anchor.c_str());
      return;
    }
    std::printf("%s: %.0f lines/s, anchor %.0f lines/s, ratio %.2f\n", label, h->itemsPerSecond, a->itemsPerSecond,
                a->itemsPerSecond / h->itemsPerSecond);
  }

 private:
  std::map<std::string, Figures> m_figures;
};

// The whole main() of a benchmark program that compares one hot path with its anchor by time.
inline int RunAndPrintTimeRatio(int argc, char** argv, const char* label, const std::string& hot,
                                const std::string& anchor) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintTimeRatio(label, hot, anchor);
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench_support
