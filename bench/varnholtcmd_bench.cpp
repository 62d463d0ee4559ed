// The console firmware tool as a user times it. "Varnholtcmd -l" over 10, 100 and 1,000
// installed images (a whole run: start, configuration, the engine with its device and database,
// the list) beside "ls -l" of the same image files; and a whole "Varnholtcmd -f" flash beside
// the download alone (the adapter driving the download library stand-in in this process, with
// the same image and modem), so the ratio is the engine's overhead around the stand-in's work.
// Both with the configuration's boot timer as shipped and set to 0; -l also as the growth per
// image from 10 to 1,000 images beside that of ls -l.
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "MbnDevice/CMBNDeviceManager.h"
#include "Mendrake/CCmdQue.h"
#include "Mendrake/Parvell.h"
#include "Varnholt/CWexbrandAdapter.h"
#include "Varnholt/DownloadStartNotice.h"
#include "bench_support.h"
#include "platform/fs/paths.h"
#include "platform/mbn/backend/simulated_modem.h"
#include "stand_in_machine.h"
#include "testing/peer_process.h"

namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter {
// Without the firmware dispatcher in this process nobody is told of the start.
void NotifyDownloadStarting() {}
}  // namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter

namespace {

namespace fs = std::filesystem;
using varnholtcmd_test::ImageSpec;
using varnholtcmd_test::StandInMachine;

const fs::path kProgramFolder = platform::fs::ProgramFolder();  // Varnholtcmd is built beside the benchmark

// N images of one user-installed package, written straight into the database folder.
fs::path InstallImages(StandInMachine& machine, int count) {
  const fs::path package = machine.dataFolder() / "FirmwareDatabase" / "ParvellInstalled" / "bench";
  std::string packageList = "<?xml version=\"1.0\"?>\n<FLSImageList>\n";
  std::string databaseList = packageList;
  for (int i = 0; i < count; ++i) {
    char version[32];
    std::snprintf(version, sizeof version, "1234.%05d", i);
    const ImageSpec image{"image" + std::to_string(i) + ".fls", version, "262", "01"};
    machine.MakeImage(package, image);
    const std::string row = "><MCC>262</MCC><MNC>01</MNC></FLSImage>\n";
    packageList += "  <FLSImage name=\"" + image.file + "\"" + row;
    databaseList += "  <FLSImage name=\"bench\\" + image.file + "\"" + row;
  }
  std::ofstream(package / "FLSInformation.xml") << packageList << "</FLSImageList>\n";
  std::ofstream(package.parent_path() / "FLSInformation.xml") << databaseList << "</FLSImageList>\n";
  return package;
}

// The configuration's boot timer (45 ms as shipped) is waited for at every start of the engine;
// a run given 0 shows what is left without it. The dispatcher's start pause stays in both.
void ApplyBootTimer(StandInMachine& machine, std::int64_t asShipped) {
  if (asShipped == 0) machine.SetConfiguration("BootTimer", "0");
}

void BM_VarnholtcmdList(benchmark::State& state) {
  StandInMachine machine(kProgramFolder);
  machine.Install();
  ApplyBootTimer(machine, state.range(1));
  machine.InstallModem({});
  InstallImages(machine, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    if (machine.Run({"-l"}).code != 0) {
      state.SkipWithError("Varnholtcmd -l failed");
      break;
    }
  }
}

void BM_LsOfTheImages(benchmark::State& state) {
  StandInMachine machine(kProgramFolder);
  const fs::path package = InstallImages(machine, static_cast<int>(state.range(0)));
  const auto ls = korvo::testing::PeerOptions().FromPath().OutputTo("/dev/null");
  for (auto _ : state) {
    if (korvo::testing::PeerProcess("ls", {"-l", package.string()}, ls).Wait() != 0) {
      state.SkipWithError("ls failed");
      break;
    }
  }
}

void BM_VarnholtcmdFlash(benchmark::State& state) {
  StandInMachine machine(kProgramFolder);
  machine.Install();
  ApplyBootTimer(machine, state.range(0));
  machine.InstallModem({});
  const fs::path image = machine.MakeImage(machine.root() / "images", {"flash.fls", "1234.12_35", "262", "01"});
  for (auto _ : state) {
    if (machine.Run({"-f", image.string()}).code != 0) {
      state.SkipWithError("Varnholtcmd -f failed");
      break;
    }
  }
}

// Answers the adapter as the core does: reboots the modem into download mode, drops progress.
class RebootingMediator final : public Korvo::Ostrand::Interfaces::Mendrake::IParvellMediator {
 public:
  int Receive(int message, void* payload) override {
    if (message == 1 && payload != nullptr) {
      bool rebooted = false;
      Korvo::Ostrand::IMBNDeviceManager* manager = Korvo::Ostrand::CMBNDeviceManager::CreateInstance(100);
      if (Korvo::Ostrand::IMBNDevice* device = manager != nullptr ? manager->GetDevice() : nullptr) {
        rebooted = device->Reboot();
        manager->ReleaseDevice();
      }
      *static_cast<bool*>(payload) = rebooted;
    }
    return 0;
  }
};

// Counts the device library's "device taken" events.
class ArrivalCounter final : public Korvo::Ostrand::IMBNDeviceObserver {
 public:
  void Update() override {}
  void OnDeviceEvent(int event) override {
    if (event != Korvo::Ostrand::kDeviceEventCurrent) return;
    std::lock_guard held(m_lock);
    ++m_count;
    m_changed.notify_all();
  }
  int Count() {
    std::lock_guard held(m_lock);
    return m_count;
  }
  bool WaitBeyond(int count) {
    std::unique_lock held(m_lock);
    return m_changed.wait_for(held, std::chrono::seconds(30), [&] { return m_count > count; });
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  int m_count = 0;
};

void BM_StandInDownload(benchmark::State& state) {
  StandInMachine machine(kProgramFolder);
  machine.Install();
  machine.InstallModem({});
  const fs::path image = machine.MakeImage(machine.root() / "images", {"flash.fls", "1234.12_35", "262", "01"});
  Parvell::m_WorkAroundNeededForFlashUSBDrivers = false;
  Korvo::Ostrand::IMBNDeviceManager* manager = Korvo::Ostrand::CMBNDeviceManager::CreateInstance(1);
  RebootingMediator mediator;
  auto* adapter = Korvo::Ostrand::BaseComponents::WexbrandAdapter::CWexbrandAdapter::CreateInstance(&mediator);
  if (manager == nullptr || adapter == nullptr) {
    state.SkipWithError("no device manager or download library");
  } else {
    ArrivalCounter arrivals;
    manager->RegisterObserver(&arrivals);
    for (auto _ : state) {
      const int before = arrivals.Count();
      if (!adapter->DownloadFirmware(CTString(image.string()))) {
        state.SkipWithError("the download failed");
        break;
      }
      // The modem comes back from its reset before the next download asks for it, as it has
      // before a Varnholtcmd run starts its clock.
      state.PauseTiming();
      const bool back = arrivals.WaitBeyond(before);
      state.ResumeTiming();
      if (!back) {
        state.SkipWithError("the modem did not come back");
        break;
      }
    }
    manager->UnRegisterObserver(&arrivals);
  }
  if (adapter != nullptr) adapter->Release();
  if (manager != nullptr) manager->ReleaseInstance();
  mbn::InstallModem(nullptr);
  CCmdQue::ReleaseInstance();
}

// Arguments: images, boot timer as shipped (1) or 0 (0).
BENCHMARK(BM_VarnholtcmdList)
    ->ArgsProduct({{10, 100, 1000}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_LsOfTheImages)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VarnholtcmdFlash)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StandInDownload)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench_support::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* timer : {"1", "0"}) {
    const std::string boot = std::string(*timer == '1' ? "boot timer as shipped" : "boot timer 0");
    for (const char* size : {"10", "100", "1000"}) {
      const std::string label = std::string("Varnholtcmd -l, ") + size + " images, " + boot;
      reporter.PrintTimeRatio(label.c_str(), std::string("BM_VarnholtcmdList/") + size + "/" + timer + "/real_time",
                              std::string("BM_LsOfTheImages/") + size + "/real_time");
    }
    // What each further image costs: the start, configuration and pauses of a run cancel out.
    const auto* list10 = reporter.Find(std::string("BM_VarnholtcmdList/10/") + timer + "/real_time");
    const auto* list1000 = reporter.Find(std::string("BM_VarnholtcmdList/1000/") + timer + "/real_time");
    const auto* ls10 = reporter.Find("BM_LsOfTheImages/10/real_time");
    const auto* ls1000 = reporter.Find("BM_LsOfTheImages/1000/real_time");
    if (list10 != nullptr && list1000 != nullptr && ls10 != nullptr && ls1000 != nullptr) {
      const double list = (list1000->nanoseconds - list10->nanoseconds) / 990 / 1e6;
      const double ls = (ls1000->nanoseconds - ls10->nanoseconds) / 990 / 1e6;
      std::printf("Varnholtcmd -l growth per image from 10 to 1,000 images, %s: %.3f ms, ls -l %.3f ms, "
                  "beyond ls -l %.3f ms (goal <= 0.1)\n",
                  boot.c_str(), list, ls, list - ls);
    }
    reporter.PrintTimeRatio(("Varnholtcmd -f beside the download alone, " + boot).c_str(),
                            std::string("BM_VarnholtcmdFlash/") + timer + "/real_time", "BM_StandInDownload/real_time");
  }
  benchmark::Shutdown();
  return 0;
}
