// A command's road through a dispatcher: posted by a producer, taken by the worker thread,
// executed by ProcessCmd, which wakes the producer. Beside it the anchor: an eventfd ping-pong
// between two threads, the bare kernel wake-up both ways. The ratio is printed at the end.
#include <sys/eventfd.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "Mendrake/CDispatchHandler.h"
#include "bench_support.h"

namespace {

constexpr int kPingCode = 200;
const char* const kDispatchBenchmark = "BM_PostToProcessCmd/real_time";
const char* const kAnchorBenchmark = "BM_EventfdRoundTrip/real_time";

// Answers every command through an eventfd, as the dispatchers' ProcessCmd answers through a
// UI event.
class EchoDispatcher : public CDispatchHandler {
 public:
  explicit EchoDispatcher(int answer) : CDispatchHandler(0), m_answer(answer) { Start(); }
  ~EchoDispatcher() override { StopAndDrain(); }

  void ProcessCmd(DispatchObj* obj) override {
    ReleaseCmdDispatchObj(obj);
    bench_support::Signal(m_answer);
  }
  void GetDeviceInfo() override {}
  void StartTrace(DispatchObj*) override {}
  void StopTrace(DispatchObj*) override {}

 private:
  int m_answer;
};

void BM_PostToProcessCmd(benchmark::State& state) {
  const int answer = eventfd(0, EFD_CLOEXEC);
  {
    EchoDispatcher dispatcher(answer);
    for (auto _ : state) {
      DispatchObj* command = dispatcher.GetCmdDispatchObject();
      command->SetCode(kPingCode);
      command->SetParam(23, 1);
      if (!dispatcher.PostCmdDispatchEvent(command) || !bench_support::Await(answer)) {
        state.SkipWithError("post failed");
        break;
      }
    }
  }
  close(answer);
}

void BM_EventfdRoundTrip(benchmark::State& state) { bench_support::EventfdRoundTrip(state); }

BENCHMARK(BM_PostToProcessCmd)->UseRealTime();
BENCHMARK(BM_EventfdRoundTrip)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return bench_support::RunAndPrintTimeRatio(argc, argv, "post to ProcessCmd and back beside eventfd round trip", kDispatchBenchmark, kAnchorBenchmark);
}
