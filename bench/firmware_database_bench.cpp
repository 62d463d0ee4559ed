// Reading a firmware database of 10, 100 and 1,000 user-installed images (the list parsed, each
// image file checked and its version asked for, the table filled) beside a plain stat() of the
// same image files. The version texts come from a mediator that answers from the file name, so
// what is measured is the database's own work, not the download library's file reading.
// Prints the ratio per size and how each side grows from 10 to 1,000 images.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "Mendrake/Interfaces.h"
#include "Mendrake/Parvell.h"
#include "Varnholt/CFirmwareDatabase.h"
#include "Varnholt/FirmwareVersionPayload.h"
#include "bench_support.h"
#include "platform/fs/paths.h"
#include "testing/stand_in_root.h"

namespace {

namespace stdfs = std::filesystem;
using Korvo::Ostrand::BaseComponents::FirmwareDatabase::CFirmwareDatabase;
using Korvo::Ostrand::BaseComponents::FirmwareDatabase::IFirmwareDatabase;
using Korvo::Ostrand::Interfaces::Varnholt::PAYLOAD_GETFIRMWAREVERSION;

// These sizes must cover the Arg values registered below, because the benchmarks look their
// database up with at(), which throws for a size that was not built.
constexpr int kSizes[] = {10, 100, 1000};

// "...\pkg0042\img.fls" -> version 1234.00042.
class NameMediator final : public Korvo::Ostrand::Interfaces::Mendrake::IParvellMediator {
 public:
  // Ignores the message code and takes any payload for a version request. The four digits after
  // "pkg" become the end of the version, so each image gets its own.
  int Receive(int, void* payload) override {
    auto* request = static_cast<PAYLOAD_GETFIRMWAREVERSION*>(payload);
    const std::string path = static_cast<std::string>(request->m_FilePath);
    const std::size_t digits = path.find("pkg") + 3;
    request->m_Model = "KM7360";
    request->m_Version = CTString("1234.0" + path.substr(digits, 4));
    request->m_VersionTag = "tag";
    return 0;
  }
};

// One stand-in root per size, each with its own database folders.
struct DatabaseOnDisk {
  stdfs::path root;
  std::vector<std::string> images;
};
std::map<int, DatabaseOnDisk> g_databases;

DatabaseOnDisk MakeDatabase(const stdfs::path& folder, int images) {
  DatabaseOnDisk made{folder, {}};
  // Set before the data folder is asked for, so that the database is created under this root.
  setenv("KORVO_ROOT", folder.c_str(), 1);
  CTString data;
  Parvell::GetProgramDataDir(data);
  const stdfs::path database = platform::fs::ToNativePath(static_cast<std::string>(data)) / "FirmwareDatabase";
  // PreInstalled exists but stays empty; the images all go into ParvellInstalled.
  stdfs::create_directories(database / "PreInstalled");
  std::string list = "<?xml version=\"1.0\"?>\n<FLSImageList>\n";
  for (int i = 0; i < images; ++i) {
    char package[16];
    std::snprintf(package, sizeof package, "pkg%04d", i);
    const stdfs::path image = database / "ParvellInstalled" / package / "img.fls";
    stdfs::create_directories(image.parent_path());
    // The temporary stream closes at the end of the statement, so the image is complete on disk
    // before anything reads it.
    std::ofstream(image) << "image " << i << "\n";
    made.images.push_back(image.string());
    // The list names each image relative to ParvellInstalled and with a backslash, as in
    // pkg0042\img.fls, while the file itself is created under a native path.
    list += std::string("  <FLSImage name=\"") + package + "\\img.fls\"><MCC>262</MCC><MNC>01</MNC></FLSImage>\n";
  }
  // The root element is closed only here, after the last image has been added.
  std::ofstream(database / "ParvellInstalled" / "FLSInformation.xml") << list << "</FLSImageList>\n";
  return made;
}

void BM_ReadDatabase(benchmark::State& state) {
  const DatabaseOnDisk& database = g_databases.at(static_cast<int>(state.range(0)));
  // MakeDatabase left the variable at the last root built, the one with 1,000 images, so each run
  // has to point it back at its own.
  setenv("KORVO_ROOT", database.root.c_str(), 1);
  NameMediator mediator;
  for (auto _ : state) {
    IFirmwareDatabase* opened = CFirmwareDatabase::CreateInstance(&mediator);
    // 1234.00000 is the version the mediator gives for pkg0000, so this confirms that the first
    // image was read; it doesn't check the others.
    if (opened == nullptr || !opened->HasFirmware("KM7360", "1234.00000")) {
      state.SkipWithError("the database did not read its images");
      break;
    }
    opened->Release();
  }
  // Counted in images, not in database reads, so the rate can be set beside that of the stat run.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StatImages(benchmark::State& state) {
  const DatabaseOnDisk& database = g_databases.at(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // The paths were built during set-up, so only the stat calls are timed and no string work.
    for (const std::string& image : database.images) {
      struct stat status {};
      if (stat(image.c_str(), &status) != 0) state.SkipWithError("stat failed");
      benchmark::DoNotOptimize(status.st_size);
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_ReadDatabase)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_StatImages)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Compares the two ends of the size range. Growth in step with the number of images would print
// about 100 times; 50,000 ns at 10 and 6,000,000 ns at 1,000 print 120.0 times and 6000 ns per
// image. Nothing is printed when a filter left one of the runs out.
void PrintGrowth(const bench_support::RatioReporter& reporter, const char* label, const char* name) {
  const auto* small = reporter.Find(std::string(name) + "/10/real_time");
  const auto* large = reporter.Find(std::string(name) + "/1000/real_time");
  if (small == nullptr || large == nullptr || small->nanoseconds <= 0) return;
  std::printf("%s: 1,000 images take %.1f times as long as 10 (%.0f ns per image at 1,000)\n", label,
              large->nanoseconds / small->nanoseconds, large->nanoseconds / 1000);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Parvell::TurnLoggingOff();  // the log is not what is measured
  // Holds the temporary roots until main returns, so the folders outlast every benchmark that
  // reads them.
  std::vector<std::unique_ptr<korvo::testing::ScopedTempRoot>> roots;
  for (int size : kSizes) {
    roots.push_back(std::make_unique<korvo::testing::ScopedTempRoot>());
    g_databases[size] = MakeDatabase(roots.back()->path(), size);
  }
  bench_support::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (int size : kSizes) {
    const std::string label = "database read beside stat, " + std::to_string(size) + " images";
    reporter.PrintTimeRatio(label.c_str(), "BM_ReadDatabase/" + std::to_string(size) + "/real_time",
                            "BM_StatImages/" + std::to_string(size) + "/real_time");
  }
  PrintGrowth(reporter, "database read", "BM_ReadDatabase");
  PrintGrowth(reporter, "stat", "BM_StatImages");
  benchmark::Shutdown();
  return 0;
}
