// The dispatcher's message road: a message taken from the pool, filled with a code and one int
// parameter, posted, received on another thread and released, and the same back again. Beside
// it the anchor: the bare kernel wake-up, an eventfd ping-pong between two threads. The ratio
// of the two round trips is printed at the end.
#include <thread>

#include <benchmark/benchmark.h>

#include "bench_support.h"

#include "Mendrake/CDispatchQue.h"
#include "platform/kernel_object.h"
#include "platform/sync/wait.h"

namespace {

constexpr int kPingCode = 200;
constexpr int kSequenceKey = 23;

const char* const kQueueBenchmark = "BM_DispatchQueueRoundTrip/real_time";
const char* const kAnchorBenchmark = "BM_EventfdRoundTrip/real_time";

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

void BM_EventfdRoundTrip(benchmark::State& state) { bench_support::EventfdRoundTrip(state); }

BENCHMARK(BM_DispatchQueueRoundTrip)->UseRealTime();
BENCHMARK(BM_EventfdRoundTrip)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return bench_support::RunAndPrintTimeRatio(argc, argv, "dispatch queue round trip beside eventfd round trip", kQueueBenchmark, kAnchorBenchmark);
}
