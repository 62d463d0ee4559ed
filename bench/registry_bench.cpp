// A registry value set through open, set and close, as the tools do, in a key of 100 and of
// 10,000 values, beside the bare kernel work of one locked append (open a lock file, flock,
// pwrite a record of the same size, close). Prints the ratio per size and how the set grows
// from 100 to 10,000 values: a change is one record appended, whatever the hive holds.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "testing/stand_in_root.h"
#include "platform/registry/registry.h"
#include "platform/text/codec.h"

namespace {

using korvo::testing::ScopedTempRoot;

constexpr int kSizes[] = {100, 10000};
constexpr std::u16string_view kKey = u"Software\\Korvo\\RegistryBench";
// What one change of a DWORD value in that key appends.
constexpr std::string_view kRecord = "[Software\\Korvo\\RegistryBench]\nBench=dword:123456\n";

std::map<int, std::unique_ptr<ScopedTempRoot>> g_roots;

bool FillKey(int values) {
  HKEY key = nullptr;
  if (platform::registry::RegCreateKeyEx(HKEY_CURRENT_USER, kKey, 0, KEY_ALL_ACCESS, &key, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  bool filled = true;
  for (int i = 0; i < values && filled; ++i) {
    const std::u16string name = u"v" + platform::text::Utf8ToUtf16(std::to_string(i));
    filled = platform::registry::SetDwordValue(key, name, static_cast<DWORD>(i)) == ERROR_SUCCESS;
  }
  platform::registry::RegCloseKey(key);
  return filled;
}

void UseRoot(int size) { setenv("KORVO_ROOT", g_roots.at(size)->path().c_str(), 1); }

void BM_SetValue(benchmark::State& state) {
  UseRoot(static_cast<int>(state.range(0)));
  DWORD value = 0;
  for (auto _ : state) {
    HKEY key = nullptr;
    if (platform::registry::RegOpenKeyEx(HKEY_CURRENT_USER, kKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS ||
        platform::registry::SetDwordValue(key, u"Bench", ++value) != ERROR_SUCCESS) {
      state.SkipWithError("the value was not set");
      break;
    }
    platform::registry::RegCloseKey(key);
  }
}

void BM_LockedAppend(benchmark::State& state) {
  const std::string folder = g_roots.at(static_cast<int>(state.range(0)))->path().string();
  const std::string lockPath = folder + "/anchor.lock";
  const int file = ::open((folder + "/anchor.txt").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  off_t end = 0;
  for (auto _ : state) {
    const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0 ||
        ::pwrite(file, kRecord.data(), kRecord.size(), end) != static_cast<ssize_t>(kRecord.size())) {
      state.SkipWithError("the locked append failed");
      break;
    }
    end += static_cast<off_t>(kRecord.size());
    ::close(lock);
  }
  ::close(file);
}

BENCHMARK(BM_SetValue)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_LockedAppend)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  for (const int size : kSizes) {
    g_roots[size] = std::make_unique<ScopedTempRoot>();
    UseRoot(size);
    if (!FillKey(size)) {
      std::fprintf(stderr, "filling a key of %d values failed\n", size);
      return 1;
    }
  }
  bench_support::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const int size : kSizes) {
    const std::string label = "value set beside a locked append, " + std::to_string(size) + " values";
    reporter.PrintTimeRatio(label.c_str(), "BM_SetValue/" + std::to_string(size) + "/real_time",
                            "BM_LockedAppend/" + std::to_string(size) + "/real_time");
  }
  const auto* small = reporter.Find("BM_SetValue/100/real_time");
  const auto* large = reporter.Find("BM_SetValue/10000/real_time");
  if (small != nullptr && large != nullptr && small->nanoseconds > 0) {
    std::printf("value set: in a key of 10,000 values it takes %.2f times as long as in one of 100\n",
                large->nanoseconds / small->nanoseconds);
  }
  benchmark::Shutdown();
  return 0;
}
