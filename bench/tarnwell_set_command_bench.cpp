// SetCommand through the MBIM interface library (bind, session check, call, wait on its
// completion event, copy of the response) beside the stand-in's own round trip: the same
// device-service set command to its completion, straight on the platform API. The ratio is
// the library's overhead.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "mbim/src/exports.h"
#include "stand_in_set_command.h"
#include "testing/stand_in_root.h"

namespace {

const char* const kLibrary = "BM_TarnwellSetCommand/real_time";
const char* const kStandIn = "BM_StandInSetCommand/real_time";

// The library keeps its managers for the process's life: one modem serves every run.
void BM_TarnwellSetCommand(benchmark::State& state) {
  static korvo::testing::ScopedTempRoot root;
  static const bool installed =
      (mbn::InstallModem(bench_support::MakeSetCommandModem(root.path() / "journal.log")), true);
  (void)installed;
  const BYTE payload[] = {0x03, 0x00, 0x00, 0x00};
  BYTE response[16];
  for (auto _ : state) {
    ULONG length = sizeof response;
    if (SetCommand(bench_support::kSetCommandInterface, bench_support::kSetCommandService, 7, sizeof payload, payload,
                   &length, response) != 1) {
      state.SkipWithError("SetCommand failed");
      break;
    }
  }
}

void BM_StandInSetCommand(benchmark::State& state) {
  korvo::testing::ScopedTempRoot root;
  bench_support::StandInSetCommandRoundTrip(state, bench_support::MakeSetCommandModem(root.path() / "journal.log"));
}

BENCHMARK(BM_TarnwellSetCommand)->UseRealTime();
BENCHMARK(BM_StandInSetCommand)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return bench_support::RunAndPrintTimeRatio(argc, argv, "Tarnwell SetCommand beside the stand-in's own round trip",
                                             kLibrary, kStandIn);
}
