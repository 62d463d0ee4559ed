// A device-service SetCommand on the simulated modem, from the call to its completion event on
// the platform thread, beside the anchor: a bare condition-variable ping-pong between two
// threads (the least a hand-off to another thread and back can cost). The ratio is printed.
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "stand_in_set_command.h"

namespace {

const char* const kRoundTrip = "BM_SetCommandRoundTrip/real_time";
const char* const kAnchor = "BM_ConditionVariablePingPong/real_time";

void BM_SetCommandRoundTrip(benchmark::State& state) {
  const auto journal = std::filesystem::temp_directory_path() / ("mbn-bench-" + std::to_string(::getpid()) + ".log");
  auto modem = bench_support::MakeSetCommandModem(journal);
  bench_support::StandInSetCommandRoundTrip(state, modem);
  modem.reset();
  std::filesystem::remove(journal);
}

void BM_ConditionVariablePingPong(benchmark::State& state) {
  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t ball = 0;  // odd: with the peer, even: back with the caller
  bool stop = false;
  std::thread peer([&] {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return stop || ball % 2 == 1; });
      if (stop) return;
      ++ball;
      changed.notify_all();
    }
  });
  for (auto _ : state) {
    std::unique_lock lock(mutex);
    ++ball;
    changed.notify_all();
    changed.wait(lock, [&] { return ball % 2 == 0; });
  }
  {
    std::lock_guard lock(mutex);
    stop = true;
  }
  changed.notify_all();
  peer.join();
}

BENCHMARK(BM_SetCommandRoundTrip)->UseRealTime();
BENCHMARK(BM_ConditionVariablePingPong)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return bench_support::RunAndPrintTimeRatio(argc, argv, "SetCommand call to completion beside a condition-variable ping-pong", kRoundTrip, kAnchor);
}
