// Zipping one large file with CZipit (libzip writing the archive, the file deflated in blocks on
// as many threads as the process may use, at most 8) beside the zip tool at level 6 on the same
// file, at 20 MB and, when KORVO_ZIP_BENCH_LARGE=1 asks, at 200 MB too. The ratio of the two times
// is printed per size at the end; `taskset -c 0,1` shows it on two CPUs.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include <benchmark/benchmark.h>

#include "Mendrake/CZipit.h"
#include "Mendrake/Parvell.h"
#include "bench_support.h"
#include "testing/peer_process.h"
#include "testing/stand_in_root.h"

namespace {

namespace stdfs = std::filesystem;

constexpr long kSmallMegabytes = 20;
constexpr long kLargeMegabytes = 200;

stdfs::path g_folder;

stdfs::path SourceOf(long megabytes) { return g_folder / ("trace-" + std::to_string(megabytes) + "MB.istp"); }
stdfs::path ArchiveOf(const char* tool, long megabytes) {
  return g_folder / (std::string(tool) + "-" + std::to_string(megabytes) + "MB.zip");
}

// Trace-like text: compressible, but not a repeated block.
bool WriteSource(const stdfs::path& path, long megabytes) {
  std::ofstream out(path, std::ios::binary);
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  const std::uint64_t target = static_cast<std::uint64_t>(megabytes) << 20;
  std::uint64_t written = 0;
  char line[128];
  while (written < target && out) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    const int length = std::snprintf(line, sizeof line, "%010llu\tTRACE\tmodem\tfrm=%05u ch=%02u val=%08x\n",
                                     static_cast<unsigned long long>(written), static_cast<unsigned>(state >> 48),
                                     static_cast<unsigned>((state >> 40) & 0x1F), static_cast<unsigned>(state));
    out.write(line, length);
    written += static_cast<std::uint64_t>(length);
  }
  return static_cast<bool>(out);
}

void BM_CZipit(benchmark::State& state) {
  const long megabytes = state.range(0);
  const stdfs::path source = SourceOf(megabytes);
  const std::string archive = ArchiveOf("czipit", megabytes).string();
  for (auto _ : state) {
    std::deque<CTString> files = {CTString(source.string())};
    CZipit zipit;
    if (!zipit.Zip(files, CTString(archive), false)) {
      state.SkipWithError("CZipit failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(stdfs::file_size(source)));
}

void BM_ZipTool(benchmark::State& state) {
  const long megabytes = state.range(0);
  const stdfs::path source = SourceOf(megabytes);
  const std::string archive = ArchiveOf("tool", megabytes).string();
  for (auto _ : state) {
    std::error_code ignored;
    stdfs::remove(archive, ignored);  // the tool would add to an existing archive
    korvo::testing::PeerProcess zip("zip", {"-6", "-q", "-j", archive, source.string()},
                                    korvo::testing::PeerOptions().FromPath());
    if (zip.Wait() != 0) {
      state.SkipWithError("zip -6 failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(stdfs::file_size(source)));
}

std::vector<long> Sizes() {
  const char* large = std::getenv("KORVO_ZIP_BENCH_LARGE");
  if (large != nullptr && std::strcmp(large, "1") == 0) return {kSmallMegabytes, kLargeMegabytes};
  return {kSmallMegabytes};
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  const korvo::testing::ScopedTempFolder folder("zip-bench-");
  g_folder = folder.path();
  Parvell::TurnLoggingOff();  // the log is not what is measured
  const std::vector<long> sizes = Sizes();
  int result = 0;
  for (const long megabytes : sizes) {
    if (!WriteSource(SourceOf(megabytes), megabytes)) {
      std::fprintf(stderr, "cannot write %s\n", SourceOf(megabytes).c_str());
      result = 1;
    }
    benchmark::RegisterBenchmark("BM_CZipit", BM_CZipit)->Arg(megabytes)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("BM_ZipTool", BM_ZipTool)->Arg(megabytes)->Unit(benchmark::kMillisecond)->UseRealTime();
  }
  if (result == 0) {
    bench_support::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const long megabytes : sizes) {
      const std::string size = std::to_string(megabytes);
      const std::string label = "CZipit beside zip -6, " + size + " MB";
      reporter.PrintTimeRatio(label.c_str(), "BM_CZipit/" + size + "/real_time", "BM_ZipTool/" + size + "/real_time");
      for (const char* tool : {"czipit", "tool"}) {
        std::error_code ignored;
        std::printf("%s: %ju bytes\n", ArchiveOf(tool, megabytes).filename().c_str(),
                    static_cast<std::uintmax_t>(stdfs::file_size(ArchiveOf(tool, megabytes), ignored)));
      }
    }
  }
  benchmark::Shutdown();
  return result;
}
