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
#include "platform/mbn/api/managers.h"
#include "platform/mbn/backend/simulated_modem.h"
#include "platform/mbn/tests/recording_sink.h"

namespace {

const char* const kRoundTrip = "BM_SetCommandRoundTrip/real_time";
const char* const kAnchor = "BM_ConditionVariablePingPong/real_time";

// Counts set-command completions and wakes the waiting caller.
class CompletionCounter : public mbn::testing::RecordingSink {
 public:
  HRESULT OnSetCommandComplete(const std::shared_ptr<mbn::IMbnDeviceService>&, ULONG, const mbn::Bytes*, HRESULT,
                               ULONG) override {
    std::lock_guard lock(mutex_);
    ++completed_;
    done_.notify_one();
    return S_OK;
  }
  void WaitFor(std::uint64_t count) {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return completed_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  std::uint64_t completed_ = 0;
};

void BM_SetCommandRoundTrip(benchmark::State& state) {
  const char* json = R"({"interfaces": [{"id": "{11111111-2222-3333-4444-555555555555}",
      "services": [{"id": "{59A7F323-FE5A-4301-B185-B8EA9E6167B7}", "set": {"7": {"response": "01"}}}]}]})";
  const auto journal = std::filesystem::temp_directory_path() / ("mbn-bench-" + std::to_string(::getpid()) + ".log");
  auto modem = mbn::SimulatedModem::Create(mbn::scenario::ParseScenario(json), journal, true);
  std::shared_ptr<mbn::IMbnDeviceServicesManager> manager;
  mbn::CreateDeviceServicesManager(modem, &manager);
  CompletionCounter counter;
  DWORD cookie = 0;
  manager->Advise(static_cast<mbn::IMbnDeviceServicesEvents*>(&counter), &cookie);
  std::shared_ptr<mbn::IMbnDeviceServicesContext> context;
  std::shared_ptr<mbn::IMbnDeviceService> service;
  manager->GetDeviceServicesContext(u"{11111111-2222-3333-4444-555555555555}", &context);
  context->GetDeviceService(u"{59A7F323-FE5A-4301-B185-B8EA9E6167B7}", &service);
  ULONG request = 0;
  service->OpenCommandSession(&request);
  counter.mbn::testing::RecordingSink::WaitFor("OnOpenCommandSessionComplete");

  const mbn::Bytes payload = {0x03, 0x00, 0x00, 0x00};
  std::uint64_t sent = 0;
  for (auto _ : state) {
    if (service->SetCommand(7, &payload, &request) != S_OK) {
      state.SkipWithError("SetCommand refused");
      break;
    }
    counter.WaitFor(++sent);
  }
  manager->Unadvise(cookie);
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
