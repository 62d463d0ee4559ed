// SetCommand through the MBIM interface library (bind, session check, call, wait on its
// completion event, copy of the response) beside the stand-in's own round trip: the same
// device-service set command to its completion, straight on the platform API. The ratio is
// the library's overhead.
#include <condition_variable>
#include <mutex>

#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "mbim/src/exports.h"
#include "platform/fs/tests/temp_root.h"
#include "platform/mbn/api/managers.h"
#include "platform/mbn/backend/simulated_modem.h"
#include "platform/mbn/tests/recording_sink.h"

namespace {

const char* const kLibrary = "BM_TarnwellSetCommand/real_time";
const char* const kStandIn = "BM_StandInSetCommand/real_time";
const char16_t* const kInterface = u"{11111111-2222-3333-4444-555555555555}";
const char16_t* const kTrace = u"{59A7F323-FE5A-4301-B185-B8EA9E6167B7}";

std::shared_ptr<mbn::SimulatedModem> MakeModem(const std::filesystem::path& root) {
  const char* json = R"({"interfaces": [{"id": "{11111111-2222-3333-4444-555555555555}",
      "services": [{"id": "{59A7F323-FE5A-4301-B185-B8EA9E6167B7}", "set": {"7": {"response": "01"}}}]}]})";
  return mbn::SimulatedModem::Create(mbn::scenario::ParseScenario(json), root / "journal.log", true);
}

// The library keeps its managers for the process's life: one modem serves every run.
void BM_TarnwellSetCommand(benchmark::State& state) {
  static platform::fs::testing::ScopedTempRoot root;
  static const bool installed = (mbn::InstallModem(MakeModem(root.path())), true);
  (void)installed;
  const BYTE payload[] = {0x03, 0x00, 0x00, 0x00};
  BYTE response[16];
  for (auto _ : state) {
    ULONG length = sizeof response;
    if (SetCommand(kInterface, kTrace, 7, sizeof payload, payload, &length, response) != 1) {
      state.SkipWithError("SetCommand failed");
      break;
    }
  }
}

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

void BM_StandInSetCommand(benchmark::State& state) {
  platform::fs::testing::ScopedTempRoot root;
  auto modem = MakeModem(root.path());
  std::shared_ptr<mbn::IMbnDeviceServicesManager> manager;
  mbn::CreateDeviceServicesManager(modem, &manager);
  CompletionCounter counter;
  DWORD cookie = 0;
  manager->Advise(static_cast<mbn::IMbnDeviceServicesEvents*>(&counter), &cookie);
  std::shared_ptr<mbn::IMbnDeviceServicesContext> context;
  std::shared_ptr<mbn::IMbnDeviceService> service;
  manager->GetDeviceServicesContext(kInterface, &context);
  context->GetDeviceService(kTrace, &service);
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

BENCHMARK(BM_TarnwellSetCommand)->UseRealTime();
BENCHMARK(BM_StandInSetCommand)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return bench_support::RunAndPrintTimeRatio(argc, argv, "Tarnwell SetCommand beside the stand-in's own round trip",
                                             kLibrary, kStandIn);
}
