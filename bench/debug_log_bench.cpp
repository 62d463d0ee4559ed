// Debug-log lines per second through Parvell::OutputDebug (lock, format, write, size check,
// rotation past 1 MB) with 1, 4 and 16 threads, beside a bare write() loop of the same lines on
// an O_APPEND file with the same threads. The ratios are printed at the end.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>

#include <benchmark/benchmark.h>

#include "Mendrake/DebugLogLine.h"
#include "Mendrake/Parvell.h"
#include "bench_support.h"
#include "testing/stand_in_root.h"

namespace {

constexpr int kSizeLimit = 1 << 20;

std::string g_folder;

// The line OutputDebug writes for the benchmark's call, stamped now.
std::string SampleLine(int index) {
  const std::string message = "Start LoadConfig step " + std::to_string(index);
  DebugLogLine line;
  line.StampNow();
  line.module = "Mendrake.dll";
  line.level = 3;
  line.sourcePath = __FILE__;
  line.line = __LINE__;
  line.function = "CConfigParser::LoadConfig";
  line.message = message;
  return line.Format();
}

void BM_OutputDebug(benchmark::State& state) {
  int index = 0;
  for (auto _ : state) {
    Parvell::OutputDebug(3, "Mendrake.dll", "CConfigParser::LoadConfig", __FILE__, __LINE__,
                         "Start LoadConfig step %d", index++);
  }
  state.SetItemsProcessed(state.iterations());
}

int g_bareFile = -1;
std::atomic<long> g_bareBytes{0};

void BM_BareWrite(benchmark::State& state) {
  const std::string line = SampleLine(state.thread_index());
  for (auto _ : state) {
    if (write(g_bareFile, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      state.SkipWithError("write failed");
      break;
    }
    // Bounded like the log, without its rename: emptied past the same limit.
    if (g_bareBytes.fetch_add(static_cast<long>(line.size())) > kSizeLimit) {
      g_bareBytes = 0;
      if (ftruncate(g_bareFile, 0) != 0) {
        state.SkipWithError("truncate failed");
        break;
      }
    }
  }
  state.SetItemsProcessed(state.iterations());
}

constexpr int kThreadCounts[] = {1, 4, 16};

// Each count's pair runs back to back, so that both see the same load of the machine.
BENCHMARK(BM_OutputDebug)->Threads(1)->UseRealTime();
BENCHMARK(BM_BareWrite)->Threads(1)->UseRealTime();
BENCHMARK(BM_OutputDebug)->Threads(4)->UseRealTime();
BENCHMARK(BM_BareWrite)->Threads(4)->UseRealTime();
BENCHMARK(BM_OutputDebug)->Threads(16)->UseRealTime();
BENCHMARK(BM_BareWrite)->Threads(16)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  const korvo::testing::ScopedTempFolder folder("debug-log-bench-");
  g_folder = folder.path().string();
  Parvell::TurnLoggingOn();
  Parvell::SetDebugLogSizeLimit(kSizeLimit);
  Parvell parvell;
  parvell.SetDebugLoggerFileName((g_folder + "/DebugLogger.log").c_str());
  g_bareFile = open((g_folder + "/bare.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);

  bench_support::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const int threads : kThreadCounts) {
    const std::string count = std::to_string(threads);
    const std::string label = "debug log, " + count + (threads == 1 ? " thread" : " threads") + ", beside bare write()";
    reporter.PrintRateRatio(label.c_str(), "BM_OutputDebug/real_time/threads:" + count,
                            "BM_BareWrite/real_time/threads:" + count);
  }
  benchmark::Shutdown();

  close(g_bareFile);
  Parvell::DeleteDebugLogger();
  return 0;
}
