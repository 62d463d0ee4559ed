// Zipping one large file with CZipit (libzip's deflate underneath) beside the zip tool at
// level 6 on the same file. The ratio of the two times is printed at the end.
//
// The file is 200 MB unless --zip_megabytes=N or KORVO_ZIP_BENCH_MB says otherwise; a brief
// run (--benchmark_min_time below 0.1 s, as CI makes) uses 8 MB so that it stays brief.
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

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

extern char** environ;

namespace {

namespace stdfs = std::filesystem;

constexpr long kDefaultMegabytes = 200;
constexpr long kBriefMegabytes = 8;

stdfs::path g_folder;
stdfs::path g_source;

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
  const std::string archive = (g_folder / "czipit.zip").string();
  for (auto _ : state) {
    std::deque<CTString> files = {CTString(g_source.string())};
    CZipit zipit;
    if (!zipit.Zip(files, CTString(archive), false)) {
      state.SkipWithError("CZipit failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(stdfs::file_size(g_source)));
}

void BM_ZipTool(benchmark::State& state) {
  const std::string archive = (g_folder / "tool.zip").string();
  for (auto _ : state) {
    std::error_code ignored;
    stdfs::remove(archive, ignored);  // the tool would add to an existing archive
    std::vector<std::string> args = {"zip", "-6", "-q", "-j", archive, g_source.string()};
    std::vector<char*> argv;
    for (std::string& arg : args) {
      argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    int status = 0;
    if (posix_spawnp(&pid, "zip", nullptr, nullptr, argv.data(), environ) != 0 || waitpid(pid, &status, 0) != pid ||
        !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("zip -6 failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(stdfs::file_size(g_source)));
}

BENCHMARK(BM_CZipit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZipTool)->Unit(benchmark::kMillisecond)->UseRealTime();

// The file size: the flag (taken out of the arguments), the environment, or by the run's length.
long SourceMegabytes(int* argc, char** argv) {
  long megabytes = 0;
  bool brief = false;
  int kept = 1;
  for (int i = 1; i < *argc; ++i) {
    const char* arg = argv[i];
    if (std::strncmp(arg, "--zip_megabytes=", 16) == 0) {
      megabytes = std::strtol(arg + 16, nullptr, 10);
      continue;
    }
    if (std::strncmp(arg, "--benchmark_min_time=", 21) == 0) {
      brief = std::strtod(arg + 21, nullptr) < 0.1;
    }
    argv[kept++] = argv[i];
  }
  *argc = kept;
  if (megabytes <= 0) {
    if (const char* fromEnvironment = std::getenv("KORVO_ZIP_BENCH_MB"); fromEnvironment != nullptr) {
      megabytes = std::strtol(fromEnvironment, nullptr, 10);
    }
  }
  if (megabytes <= 0) {
    megabytes = brief ? kBriefMegabytes : kDefaultMegabytes;
  }
  return megabytes;
}

}  // namespace

int main(int argc, char** argv) {
  const long megabytes = SourceMegabytes(&argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  std::string pattern = (stdfs::temp_directory_path() / "zip-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    return 1;
  }
  g_folder = pattern;
  g_source = g_folder / "trace.istp";
  Parvell::TurnLoggingOff();  // the log is not what is measured
  std::printf("zipping a file of %ld MB\n", megabytes);
  int result = 0;
  if (WriteSource(g_source, megabytes)) {
    bench_support::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintTimeRatio("CZipit beside zip -6", "BM_CZipit/real_time", "BM_ZipTool/real_time");
    for (const char* name : {"czipit.zip", "tool.zip"}) {
      std::error_code ignored;
      std::printf("%s: %ju bytes\n", name, static_cast<std::uintmax_t>(stdfs::file_size(g_folder / name, ignored)));
    }
  } else {
    std::fprintf(stderr, "cannot write %s\n", g_source.c_str());
    result = 1;
  }
  benchmark::Shutdown();
  std::error_code ignored;
  stdfs::remove_all(g_folder, ignored);
  return result;
}
