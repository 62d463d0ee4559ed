// Trace blocks of 4 KB from the simulated modem through the device library to the trace
// writer's size callback, beside a plain memcpy of the same blocks. Both report bytes per
// second; the printed ratio is how many times longer the trace path takes per run of blocks.
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "MbnDevice/CMBNDeviceManager.h"
#include "MbnDevice/CTraceWriter.h"
#include "Mendrake/CFileIo.h"
#include "Mendrake/Parvell.h"
#include "bench_support.h"
#include "platform/mbn/backend/simulated_modem.h"
#include "testing/file_size_watch.h"
#include "testing/stand_in_root.h"

namespace {

constexpr int kBlockBytes = 4096;
// One iteration moves 256 blocks of 4096 bytes, 1,048,576 bytes in all. The scenario, the size
// waited for and both byte rates use these two constants, so a change here keeps them in step.
constexpr int kBlocksPerRun = 256;

std::string Scenario() {
  return R"({"interfaces": [{"id": "{AAAAAAAA-0000-0000-0000-000000000001}",
    "caps": {"device_id": "356938035643809", "model": "KM7360"}, "ready_state": 1, "subscriber_id": "1",
    "trace": {"block_bytes": )" + std::to_string(kBlockBytes) + R"(, "interval_ms": 0, "total": )" +
         std::to_string(kBlocksPerRun) + R"(},
    "services": [{"id": "{0ED374CB-F835-4474-BC11-3B3FD76F5641}"},
                 {"id": "{59A7F323-FE5A-4301-B185-B8EA9E6167B7}", "set": {"1": {}}}]}]})";
}

void BM_TraceBlocksToWriter(benchmark::State& state) {
  korvo::testing::ScopedTempRoot root;
  // Both XML files have to be on disk before LoadConfig is given their folder.
  const auto config = root.path() / "config";
  std::filesystem::create_directories(config);
  std::ofstream(config / "config.xml") << "<Configuration><TraceLevel>3</TraceLevel>"
                                          "<ResourceFile>ResourceStrings.xml</ResourceFile></Configuration>";
  std::ofstream(config / "ResourceStrings.xml") << "<ResourceStrings/>";
  const std::string folder = config.string();
  // Each byte of the path is widened to one UTF-16 unit, which keeps the path intact as long as it
  // is plain ASCII.
  Parvell::LoadConfig(std::u16string(folder.begin(), folder.end()).c_str());
  Parvell::TurnLoggingOff();  // the trace path, not the debug log, is measured
  mbn::InstallModem(mbn::SimulatedModem::Create(mbn::scenario::ParseScenario(Scenario()),
                                                root.path() / "journal.log", true));
  Korvo::Ostrand::IMBNDeviceManager* manager = Korvo::Ostrand::CMBNDeviceManager::CreateInstance(2);
  Korvo::Ostrand::IMBNDevice* device = manager != nullptr ? manager->GetDevice() : nullptr;
  // A missing device skips the measurement but still falls through to the teardown below.
  if (device == nullptr) {
    state.SkipWithError("no device on the simulated modem");
  } else {
    const std::string file = (root.path() / "trace.bin").string();
    // Opening the file and starting and stopping the trace are timed along with the blocks.
    for (auto _ : state) {
      CFileIo output;
      output.Open(file, true);
      // Without this reset, the 1,048,576 noted by the previous iteration could satisfy the wait
      // before a new block arrives.
      korvo::testing::NoteFileSize(0);
      CTraceWriter writer(&output, &korvo::testing::NoteFileSize);
      if (!device->StartTrace(&writer)) {
        state.SkipWithError("trace did not start");
        break;
      }
      const bool all = korvo::testing::WaitForFileSize(kBlockBytes * kBlocksPerRun, std::chrono::seconds(30));
      // Stopped before the result is looked at, so that after a timeout, too, the trace ends while
      // writer and output, both locals of this iteration, still exist.
      device->StopTrace();
      if (!all) {
        state.SkipWithError("blocks missing");
        break;
      }
    }
    state.SetBytesProcessed(state.iterations() * kBlockBytes * kBlocksPerRun);
    // Teardown runs in reverse: device, manager, modem, then configuration.
    manager->ReleaseDevice();
  }
  if (manager != nullptr) manager->ReleaseInstance();
  mbn::InstallModem(nullptr);
  Parvell::CloseConfig();
}
BENCHMARK(BM_TraceBlocksToWriter)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MemcpyBlocks(benchmark::State& state) {
  std::vector<unsigned char> block(kBlockBytes, 0x5A);
  std::vector<unsigned char> target(kBlockBytes);
  for (auto _ : state) {
    for (int i = 0; i < kBlocksPerRun; ++i) {
      // The source differs from one copy to the next; i stays below 256, so it fits the byte.
      block[0] = static_cast<unsigned char>(i);
      std::memcpy(target.data(), block.data(), block.size());
      // These two calls keep the compiler from dropping copies whose result is never read.
      benchmark::DoNotOptimize(target.data());
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(state.iterations() * kBlockBytes * kBlocksPerRun);
}
BENCHMARK(BM_MemcpyBlocks)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The names must match the registered functions plus the "/real_time" suffix that UseRealTime
  // adds.
  return bench_support::RunAndPrintTimeRatio(argc, argv, "4 KB trace blocks, modem to writer vs memcpy",
                                             "BM_TraceBlocksToWriter/real_time", "BM_MemcpyBlocks/real_time");
}
