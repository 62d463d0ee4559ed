// The dispatcher's message road: a message taken from the pool, filled with a code and one int
// parameter, posted, received on another thread and released, and the same back again. Beside
// it the anchor: the bare kernel wake-up, an eventfd ping-pong between two threads. The ratio
// of the two round trips is printed at the end.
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

#include "Mendrake/CDispatchQue.h"
#include "platform/kernel_object.h"
#include "platform/sync/wait.h"

namespace {

constexpr int kPingCode = 200;
constexpr int kSequenceKey = 23;

const char* const kQueueBenchmark = "BM_DispatchQueueRoundTrip";
const char* const kAnchorBenchmark = "BM_EventfdRoundTrip";

// Waits until a message is handed out; a wake-up whose message was already taken waits again.
DispatchObj* Receive(CDispatchQue& queue, HANDLE stop) {
  for (;;) {
    DispatchObj* obj = nullptr;
    const int result = queue.WaitEvent(&obj, stop, INFINITE);
    if (result == CDispatchQue::kWaitTaken) {
      return obj;
    }
    if (result == CDispatchQue::kWaitStopped) {
      return nullptr;
    }
  }
}

bool Send(CDispatchQue& queue, int sequence) {
  DispatchObj* obj = queue.GetObjectW();
  if (obj == nullptr) {
    return false;
  }
  obj->SetCode(kPingCode);
  obj->SetParam(kSequenceKey, sequence);
  return queue.PostEvent(obj);
}

int SequenceOf(const DispatchObj& obj) {
  CParmObj value;
  return obj.GetParam(kSequenceKey, &value) ? value.GetIntValue() : -1;
}

void BM_DispatchQueueRoundTrip(benchmark::State& state) {
  CDispatchQue requests;
  CDispatchQue replies;
  HANDLE stop = platform::sync::CreateEvent(true, false);
  std::thread peer([&] {
    while (DispatchObj* request = Receive(requests, stop)) {
      const int sequence = SequenceOf(*request);
      requests.ReleaseObj(request);
      Send(replies, sequence + 1);
    }
  });

  int sequence = 0;
  for (auto _ : state) {
    if (!Send(requests, sequence)) {
      state.SkipWithError("post failed");
      break;
    }
    DispatchObj* reply = Receive(replies, nullptr);
    const int answered = SequenceOf(*reply);
    replies.ReleaseObj(reply);
    if (answered != sequence + 1) {
      state.SkipWithError("reply out of step");
      break;
    }
    ++sequence;
  }

  platform::sync::SetEvent(stop);
  peer.join();
  platform::CloseHandle(stop);
}

bool Signal(int fd) {
  const std::uint64_t one = 1;
  return write(fd, &one, sizeof one) == static_cast<ssize_t>(sizeof one);
}

bool Await(int fd) {
  std::uint64_t count = 0;
  return read(fd, &count, sizeof count) == static_cast<ssize_t>(sizeof count);
}

void BM_EventfdRoundTrip(benchmark::State& state) {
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

BENCHMARK(BM_DispatchQueueRoundTrip)->UseRealTime();
BENCHMARK(BM_EventfdRoundTrip)->UseRealTime();

// Prints as the console does and keeps each benchmark's time per round trip for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        m_nanoseconds[run.run_name.function_name] =
            run.GetAdjustedRealTime() * benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
            benchmark::GetTimeUnitMultiplier(run.time_unit);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatio() const {
    const auto queue = m_nanoseconds.find(kQueueBenchmark);
    const auto anchor = m_nanoseconds.find(kAnchorBenchmark);
    if (queue == m_nanoseconds.end() || anchor == m_nanoseconds.end() || anchor->second <= 0) {
      std::printf("ratio: not available (both benchmarks must run)\n");
      return;
    }
    std::printf("dispatch queue round trip %.0f ns, eventfd round trip %.0f ns, ratio %.2f\n", queue->second,
                anchor->second, queue->second / anchor->second);
  }

 private:
  std::map<std::string, double> m_nanoseconds;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio();
  benchmark::Shutdown();
  return 0;
}
