// Trace data from the simulated modem at its top rate (no pause between 4 KB blocks) through
// the trace library into split trace files, beside dd writing the same bytes with bs=4096 into
// the same folder. Both move the same bytes per run; the ratio printed is trace MB/s over dd
// MB/s. Every run of the trace path is checked block by block: the joined parts must be the
// stream the modem sent.
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "../trace/src/TraceLibraryState.h"
#include "../trace/src/TraceLibraryTimings.h"
#include "Mendrake/DispatchObj.h"
#include "Mendrake/DispatchVocabulary.h"
#include "Mendrake/Parvell.h"
#include "Sollwick/Sollwick.h"
#include "bench_support.h"
#include "platform/fs/paths.h"
#include "platform/mbn/backend/simulated_modem.h"
#include "testing/peer_process.h"
#include "testing/stand_in_root.h"

namespace {

constexpr int kBlockBytes = 4096;
constexpr int kBlocksPerRun = 2048;  // 8 MB
constexpr int kSplitKb = 1024;

std::mutex g_lock;
std::condition_variable g_changed;
int g_sizeReports = 0;
int g_outcomes = 0;
// What the waiting thread waits for. The callback runs on the thread that delivers the blocks and
// wakes the waiter only once its counts are reached, as a front end that shows progress without
// a thread per event would: the measured path is the library's, not a wake-up per size report.
int g_awaitedSizeReports = 0;
int g_awaitedOutcomes = 0;
int g_runsChecked = 0;
int g_runsWithLoss = 0;

void OnUiEvent(void* obj) {
  auto* event = static_cast<DispatchObj*>(obj);
  std::lock_guard lock(g_lock);
  if (event->GetCode() == uiTraceFileSize) {
    ++g_sizeReports;
  } else {
    ++g_outcomes;
  }
  if (g_sizeReports >= g_awaitedSizeReports && g_outcomes >= g_awaitedOutcomes) g_changed.notify_all();
}

bool WaitFor(int sizeReports, int outcomes) {
  std::unique_lock lock(g_lock);
  g_awaitedSizeReports = sizeReports;
  g_awaitedOutcomes = outcomes;
  return g_changed.wait_for(lock, std::chrono::seconds(60),
                            [&] { return g_sizeReports >= sizeReports && g_outcomes >= outcomes; });
}

std::string Stream() {
  std::string stream;
  for (int n = 0; n < kBlocksPerRun; ++n) {
    std::string block(kBlockBytes, static_cast<char>(n & 0xFF));
    for (int i = 0; i < 4; ++i) block[i] = static_cast<char>((static_cast<unsigned>(n) >> (8 * i)) & 0xFF);
    stream += block;
  }
  return stream;
}

std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The trace files of the folder joined in the order they were written (first file, _1, _2 ...).
std::string JoinedParts(const std::filesystem::path& folder) {
  std::filesystem::path first;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".kvtr" && entry.path().stem().string().find('_', 16) == std::string::npos) {
      first = entry.path();
    }
  }
  if (first.empty()) return {};
  std::string joined = ReadAll(first);
  for (int part = 1;; ++part) {
    const auto next = folder / (first.stem().string() + "_" + std::to_string(part) + ".kvtr");
    if (!std::filesystem::exists(next)) break;
    joined += ReadAll(next);
  }
  return joined;
}

class Setup {
 public:
  Setup() {
    const auto config = m_root.path() / "config";
    std::filesystem::create_directories(config);
    std::ofstream(config / "config.xml") << "<Configuration><TraceDir>%USERLOCALDATA\\Traces</TraceDir>"
                                            "<TraceLevel>3</TraceLevel><EnableTraceLogSplit>true</EnableTraceLogSplit>"
                                            "<TraceAppLogSize>"
                                         << kSplitKb << "</TraceAppLogSize><ResourceFile>ResourceStrings.xml"
                                         << "</ResourceFile></Configuration>";
    std::ofstream(config / "ResourceStrings.xml") << "<ResourceStrings/>";
    const std::string folder = config.string();
    Parvell::LoadConfig(std::u16string(folder.begin(), folder.end()).c_str());
    Parvell::TurnLoggingOff();  // the trace path, not the debug log, is measured
    mbn::InstallModem(mbn::SimulatedModem::Create(mbn::scenario::ParseScenario(Scenario()),
                                                  m_root.path() / "journal.log", true));
    TraceLibraryTimings timings;
    timings.dispatcherStartPauseMs = 0;
    timings.loggerStartPauseMs = 0;
    timings.loggerWaitStepMs = 10;
    SetTraceLibraryTimings(timings);
    m_traceFolder = platform::fs::ToNativePath(std::u16string_view(Parvell::GetTraceDir()));
    std::filesystem::create_directories(m_traceFolder);
  }
  ~Setup() {
    Sollwick::StopDispatch();
    mbn::InstallModem(nullptr);
    Parvell::CloseConfig();
  }
  const std::filesystem::path& traceFolder() const { return m_traceFolder; }
  void EmptyTraceFolder() const {
    for (const auto& entry : std::filesystem::directory_iterator(m_traceFolder)) std::filesystem::remove(entry.path());
  }

 private:
  static std::string Scenario() {
    return R"({"interfaces": [{"id": "{AAAAAAAA-0000-0000-0000-000000000001}",
      "caps": {"device_id": "356938035643809", "model": "KM7360"}, "ready_state": 1, "subscriber_id": "1",
      "trace": {"block_bytes": )" +
           std::to_string(kBlockBytes) + R"(, "interval_ms": 0, "total": )" + std::to_string(kBlocksPerRun) + R"(},
      "services": [{"id": "{0ED374CB-F835-4474-BC11-3B3FD76F5641}"},
                   {"id": "{59A7F323-FE5A-4301-B185-B8EA9E6167B7}", "set": {"1": {}}}]}]})";
  }

  korvo::testing::ScopedTempRoot m_root;
  std::filesystem::path m_traceFolder;
};

Setup* g_setup = nullptr;
std::string* g_stream = nullptr;

void BM_TraceToFiles(benchmark::State& state) {
  IDispatcher* dispatcher = Sollwick::StartDispatch();
  dispatcher->SetCallbackFunc(&OnUiEvent);
  for (auto _ : state) {
    state.PauseTiming();
    // Each run starts as a fresh process would: its parts numbered from 1 under its own name.
    g_setup->EmptyTraceFolder();
    ResetProcessTraceState();
    int sizeReports = 0;
    int outcomes = 0;
    {
      std::lock_guard lock(g_lock);
      sizeReports = g_sizeReports;
      outcomes = g_outcomes;
    }
    {
      // Set before the trace starts, so no event of this run can find an older target met.
      std::lock_guard lock(g_lock);
      g_awaitedSizeReports = sizeReports + 2 * kBlocksPerRun;
      g_awaitedOutcomes = outcomes + 1;
    }
    state.ResumeTiming();
    Sollwick::StartTrace(nullptr);
    if (!WaitFor(sizeReports + 2 * kBlocksPerRun, outcomes + 1)) {
      state.SkipWithError("not every block arrived");
      break;
    }
    Sollwick::StopTrace();
    if (!WaitFor(0, outcomes + 2)) {
      state.SkipWithError("the trace did not stop");
      break;
    }
    state.PauseTiming();
    ++g_runsChecked;
    if (JoinedParts(g_setup->traceFolder()) != *g_stream) ++g_runsWithLoss;
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(g_stream->size()));
}
BENCHMARK(BM_TraceToFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DdSameBytes(benchmark::State& state) {
  const auto source = g_setup->traceFolder().parent_path() / "stream.bin";
  std::ofstream(source, std::ios::binary) << *g_stream;
  const std::vector<std::string> arguments = {"if=" + source.string(),
                                              "of=" + (g_setup->traceFolder() / "dd.out").string(), "bs=4096",
                                              "status=none"};
  for (auto _ : state) {
    if (korvo::testing::PeerProcess("dd", arguments, korvo::testing::PeerOptions().FromPath()).Wait() != 0) {
      state.SkipWithError("dd failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(g_stream->size()));
  std::filesystem::remove(source);
}
BENCHMARK(BM_DdSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::string stream = Stream();
  g_stream = &stream;
  int status = 0;
  {
    Setup setup;
    g_setup = &setup;
    bench_support::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double megabytes = static_cast<double>(stream.size()) / (1024.0 * 1024.0);
    const auto* trace = reporter.Find("BM_TraceToFiles/real_time");
    const auto* dd = reporter.Find("BM_DdSameBytes/real_time");
    if (trace != nullptr && dd != nullptr && trace->nanoseconds > 0 && dd->nanoseconds > 0) {
      std::printf("8 MB of 4 KB trace blocks to split files: trace library %.1f MB/s, dd bs=4096 %.1f MB/s, "
                  "throughput ratio trace/dd %.2f (goal >= 0.80)\n",
                  megabytes * 1e9 / trace->nanoseconds, megabytes * 1e9 / dd->nanoseconds,
                  dd->nanoseconds / trace->nanoseconds);
    }
    std::printf("blocks lost at the top rate: %s (%d of %d runs checked block by block had a difference)\n",
                g_runsWithLoss == 0 ? "none" : "SOME", g_runsWithLoss, g_runsChecked);
    status = g_runsWithLoss == 0 ? 0 : 1;
    g_setup = nullptr;
  }
  benchmark::Shutdown();
  return status;
}
