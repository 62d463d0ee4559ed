// What the set-command benchmarks share: a simulated modem with one service that answers set
// command 7, and the stand-in's own round trip on it (SetCommand straight on the platform API,
// waiting for each completion on the caller's thread).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

#include <benchmark/benchmark.h>

#include "platform/mbn/api/managers.h"
#include "platform/mbn/backend/simulated_modem.h"
#include "platform/mbn/tests/recording_sink.h"

namespace bench_support {

inline constexpr const char16_t* kSetCommandInterface = u"{11111111-2222-3333-4444-555555555555}";
inline constexpr const char16_t* kSetCommandService = u"{59A7F323-FE5A-4301-B185-B8EA9E6167B7}";

inline std::shared_ptr<mbn::SimulatedModem> MakeSetCommandModem(const std::filesystem::path& journal) {
  const char* json = R"({"interfaces": [{"id": "{11111111-2222-3333-4444-555555555555}",
      "services": [{"id": "{59A7F323-FE5A-4301-B185-B8EA9E6167B7}", "set": {"7": {"response": "01"}}}]}]})";
  return mbn::SimulatedModem::Create(mbn::scenario::ParseScenario(json), journal, true);
}

// Counts set-command completions and wakes the waiting caller.
class SetCommandCompletionCounter : public mbn::testing::RecordingSink {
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

// One SetCommand per iteration on `modem`, from the call to its completion event.
inline void StandInSetCommandRoundTrip(benchmark::State& state, const std::shared_ptr<mbn::SimulatedModem>& modem) {
  std::shared_ptr<mbn::IMbnDeviceServicesManager> manager;
  mbn::CreateDeviceServicesManager(modem, &manager);
  SetCommandCompletionCounter counter;
  DWORD cookie = 0;
  manager->Advise(static_cast<mbn::IMbnDeviceServicesEvents*>(&counter), &cookie);
  std::shared_ptr<mbn::IMbnDeviceServicesContext> context;
  std::shared_ptr<mbn::IMbnDeviceService> service;
  manager->GetDeviceServicesContext(kSetCommandInterface, &context);
  context->GetDeviceService(kSetCommandService, &service);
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
}

}  // namespace bench_support
