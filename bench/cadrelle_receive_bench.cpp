// The dump receiver over a pty pair: protocol throughput beside a raw copy of the same bytes over
// the same kind of line, and the receiver's CPU time while it waits for a frame that is late.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "coredump/src/cadrelle_app.h"
#include "coredump/tests/ymodem_sender.h"
#include "testing/pty_pair.h"

namespace {

using cadrelle::testing::Bytes;
using cadrelle::testing::YmodemSender;
using korvo::testing::PtyPair;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kDumpSize = 512 * 1024;

Bytes DumpBytes() {
  Bytes bytes(kDumpSize);
  // The low byte of i * 31 repeats every 256 bytes; i >> 9 adds one per 512 bytes, so neighbouring
  // 512-byte stretches differ. Byte 0 is 0, byte 256 is 0 again, byte 512 is 1.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + (i >> 9));
  return bytes;
}

// Runs the receiver on its own thread, which uses this object's members and the caller's pty by
// reference. The pty must therefore be declared before the run, so that it is destroyed after the
// join.
struct ReceiverRun {
  explicit ReceiverRun(PtyPair& pty, cadrelle::Timings timings) {
    std::filesystem::create_directories(pty.root() / "out");
    arguments = {"Cadrelle", "-port=" + pty.comName(), "-outputpath=" + (pty.root() / "out").string() + "/"};
    thread = std::thread([this, &pty, timings] {
      cadrelle::Environment environment{out, err, pty.root(), timings};
      exitCode = cadrelle::RunCadrelle(arguments, environment);
    });
  }
  ~ReceiverRun() {
    // ReceiveSeconds has already joined; the waiting benchmark leaves it to this line. A
    // std::thread destroyed while joinable would terminate the program.
    if (thread.joinable()) thread.join();
  }
  std::vector<std::string> arguments;
  std::ostringstream out;
  std::ostringstream err;
  int exitCode = 0;
  std::thread thread;
};

double Seconds(Clock::duration span) { return std::chrono::duration<double>(span).count(); }

// The same bytes straight through the pty: the far end writes, the near end reads.
double RawCopySeconds(const Bytes& bytes) {
  PtyPair pty;
  int near = ::open(pty.nearPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  const auto start = Clock::now();
  // The writer needs its own thread: a pty buffers far less than 512 KiB, so writing everything
  // before the first read would block.
  std::thread writer([&] { YmodemSender(pty.farEnd()).SendRaw(bytes); });
  std::vector<std::uint8_t> buffer(65536);
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(near, buffer.data(), buffer.size());
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  writer.join();
  const double seconds = Seconds(Clock::now() - start);
  ::close(near);
  return seconds;
}

double ReceiveSeconds(const Bytes& bytes, benchmark::State& state) {
  PtyPair pty;
  YmodemSender sender(pty.farEnd());
  const auto start = Clock::now();
  // Started after the clock, so the receiver's start-up counts in the result, whereas the raw copy
  // opens its line before timing.
  ReceiverRun run(pty, {});
  std::string failure;
  // In YMODEM the receiver opens with 'C', so nothing is sent before it. The first step that fails
  // skips the rest; without the 'C', the failure text stays empty.
  if (sender.Receive() != 'C' ||
      !sender.SendFile("dump.bin", bytes, cadrelle::testing::kStx10k, true, 0x03, nullptr, &failure) ||
      !sender.EndBatch(&failure)) {
    state.SkipWithError(("transfer failed: " + failure).c_str());
    pty.CloseFarEnd();
  }
  // Joined here and not in the destructor, which would run only after the clock had been read and
  // leave the receiver's finish out.
  run.thread.join();
  return Seconds(Clock::now() - start);
}

void BM_ReceiveDumpBesideRawCopy(benchmark::State& state) {
  const Bytes bytes = DumpBytes();
  double raw = 0;
  double received = 0;
  for (auto _ : state) {
    raw += RawCopySeconds(bytes);
    received += ReceiveSeconds(bytes, state);
  }
  const double megabytes = static_cast<double>(bytes.size()) * static_cast<double>(state.iterations()) / 1e6;
  state.counters["raw_MBps"] = megabytes / raw;
  state.counters["receive_MBps"] = megabytes / received;
  state.counters["receive_time_vs_raw"] = received / raw;
}
BENCHMARK(BM_ReceiveDumpBesideRawCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

double ProcessCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  // RUSAGE_SELF adds up all threads, so the receiver's thread is included.
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The receiver waits 300 ms for a header that never comes; the process's CPU time over that
// wait, beside the wall time, shows whether it sleeps or spins.
void BM_ReceiverCpuWhileWaiting(benchmark::State& state) {
  double cpu = 0;
  double wall = 0;
  for (auto _ : state) {
    PtyPair pty;
    YmodemSender sender(pty.farEnd());
    cadrelle::Timings timings;
    timings.firstByteAfterStartMs = 300;
    timings.drainIdleMs = 10;
    ReceiverRun run(pty, timings);
    if (sender.Receive() != 'C') state.SkipWithError("no start from the receiver");
    // Sampled only after the 'C', which keeps the receiver's start-up out of the figure.
    const double cpuStart = ProcessCpuSeconds();
    const auto start = Clock::now();
    const auto nak = sender.Receive(5000);  // the time-out's NAK
    wall += Seconds(Clock::now() - start);
    cpu += ProcessCpuSeconds() - cpuStart;
    if (nak != cadrelle::testing::kNak) state.SkipWithError("no NAK after the time-out");
    pty.CloseFarEnd();
  }
  state.counters["wait_ms"] = wall * 1000 / static_cast<double>(state.iterations());
  state.counters["cpu_ms"] = cpu * 1000 / static_cast<double>(state.iterations());
  // Near 0 means the receiver sleeps, near 1 that one core spins: 3 ms of CPU over a 300 ms wait
  // gives 0.01.
  state.counters["cpu_vs_wall"] = cpu / wall;
}
BENCHMARK(BM_ReceiverCpuWhileWaiting)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
