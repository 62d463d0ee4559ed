// Records through a ring of the serial channel library (a 10,240-byte ring in the shared pool,
// with its named lock and event), within one process and between two processes, beside a
// pipe carrying the same bytes as one write per record. Records of 64 bytes and of 4 KB. Each
// iteration moves KALVEX_BENCH_RING_BYTES (default 64 KiB, so brief runs stay brief). The
// second process is this program, started again with --ring-writer or --pipe-writer.
#include <sched.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "platform/ipc/object_name.h"
#include "ring/xrbufmng.h"
#include "segment/kalvex_common.h"
#include "testing/peer_process.h"
#include "zul/zul.h"

namespace {

// Three records of 4,096 bytes would need 12,288 bytes, so the ring never holds more than two of
// them and the writer keeps running into a full ring. The default 64 KiB per iteration is more
// than six times the ring's size.
constexpr std::uint32_t kRingBytes = 10240;
// Both processes create the event under this name, which is how they come to share it.
constexpr const char* kGoEvent = "bench_go";

// Lies in the shared pool, where the writer process finds it by its offset. The benchmark fills in
// recordSize and records before it starts that process, and sets stop to end it.
struct Control {
  xrbufmng_type ring;
  std::uint32_t stop;
  std::uint32_t recordSize;
  std::uint32_t records;
};

std::uint32_t BytesPerIteration() {
  const char* text = std::getenv("KALVEX_BENCH_RING_BYTES");
  const long long value = text != nullptr ? std::atoll(text) : 0;
  // The callers divide this by the record size: the default 65,536 makes 1,024 records of 64 bytes
  // or 16 of 4,096. A setting below the record size makes none.
  return value > 0 ? static_cast<std::uint32_t>(value) : 1u << 16;
}

// This program again, as the writer of the two-process runs.
std::filesystem::path Self() { return std::filesystem::read_symlink("/proc/self/exe"); }

// Writes `records` records, waiting out a full ring.
void WriteRecords(xrbufmng_type* ring, std::uint32_t size, std::uint32_t records) {
  std::vector<unsigned char> record(size, 0x5A);
  for (std::uint32_t i = 0; i < records; ++i) {
    for (;;) {
      // The lock is taken anew for each attempt and covers reserving, copying and finishing one
      // record. Between attempts it is free, so the reader can get in and make room.
      ZulOsSem* lock = obtain_xrbuf_sema(ring);
      if (lock == nullptr) return;
      void* payload = xrbufmng_write_begin(ring, size, XRBUF_NO_DROP);
      if (payload != nullptr) {
        std::memcpy(payload, record.data(), size);
        xrbufmng_write_end(payload, size);
      }
      release_xrbuf_sema(ring, lock);
      // After the release the pointer serves only as a sign that a record was written. The event
      // is set with the lock already free, so the woken reader doesn't run into a lock this thread
      // still holds.
      if (payload != nullptr) {
        set_xrbuf_revent(ring);
        break;
      }
      // The ring was full. The writer waits for no event here; it lets other threads run and then
      // tries the same record again.
      sched_yield();
    }
  }
}

// Reads `records` records; `previous` carries the record handed out last across calls.
bool ReadRecords(xrbufmng_type* ring, std::uint32_t records, void*& previous) {
  std::uint32_t received = 0;
  while (received < records) {
    ZulOsSem* lock = obtain_xrbuf_sema(ring);
    if (lock == nullptr) return false;
    std::uint32_t length = 0;
    // Hands back the record from the last read and takes the next one, both under the lock. An
    // empty ring gives null, which then also replaces the old pointer.
    previous = xrbufmng_read_xbuf(ring, &length, previous, 0);
    release_xrbuf_sema(ring, lock);
    // The record is looked at after the lock is released, since it is handed back only by the next
    // read. With no record the reader waits for the writer's event and then tries again; a wait
    // that returns 0 ends the read as failed. Only records received are counted, not wake-ups.
    if (previous != nullptr) {
      benchmark::DoNotOptimize(static_cast<unsigned char*>(previous)[length - 1]);
      ++received;
    } else if (wait_xrbuf_revent(ring, 10000) == 0) {
      return false;
    }
  }
  return true;
}

// The ring and its control record in the pool, owned (locks created) by this process.
class BenchRing {
 public:
  BenchRing() {
    control_ = static_cast<Control*>(kalvex_shared_malloc(sizeof(Control)));
    buffer_ = kalvex_shared_malloc(kRingBytes);
    // Clears stop as well, so a writer process doesn't quit at its first go.
    std::memset(control_, 0, sizeof *control_);
    xrbufmng_init(&control_->ring, buffer_, kRingBytes, 0);
    // The lock and event names are fixed, so only one BenchRing should exist at a time; each
    // benchmark keeps its own as a local.
    ok_ = xrbufmng_init_locks(&control_->ring, "bench_rx_sema", "bench_rx_event") == 1;
  }
  ~BenchRing() {
    // The locks go first, because the ring record they are deleted through lies in the control
    // block freed below.
    xrbufmng_delete_locks(&control_->ring);
    kalvex_shared_mfree(buffer_);
    kalvex_shared_mfree(control_);
  }
  // A copy would delete the locks and free the pool memory a second time.
  BenchRing(const BenchRing&) = delete;
  BenchRing& operator=(const BenchRing&) = delete;
  bool ok() const { return ok_; }
  Control* control() { return control_; }

 private:
  Control* control_ = nullptr;
  void* buffer_ = nullptr;
  bool ok_ = false;
};

void BM_RingOneProcess(benchmark::State& state) {
  const auto size = static_cast<std::uint32_t>(state.range(0));
  const std::uint32_t records = BytesPerIteration() / size;
  BenchRing ring;
  if (!ring.ok()) {
    state.SkipWithError("ring locks");
    return;
  }
  // Kept outside the loop: the last record of one iteration is handed back by the first read of
  // the next.
  void* previous = nullptr;
  for (auto _ : state) {
    // Starting and joining the thread falls inside the timed loop. The pipe benchmark does the
    // same, so the cost is on both sides of the ratio.
    std::thread writer([&] { WriteRecords(&ring.control()->ring, size, records); });
    const bool ok = ReadRecords(&ring.control()->ring, records, previous);
    writer.join();
    if (!ok) {
      state.SkipWithError("records lost");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * records * size);
}

void BM_RingTwoProcesses(benchmark::State& state) {
  const auto size = static_cast<std::uint32_t>(state.range(0));
  const std::uint32_t records = BytesPerIteration() / size;
  BenchRing ring;
  ZulOsEvent go{};
  if (!ring.ok() || ZulOsEventCreate(&go, kGoEvent, ZUL_OS_EVENT_AUTO_RESET | ZUL_OS_EVENT_TIMEOUT_SUPPORT) != 0) {
    state.SkipWithError("ring locks");
    return;
  }
  ring.control()->recordSize = size;
  ring.control()->records = records;
  // Passes an offset and not a pointer, since the pool can be mapped at another address in the
  // writer process. The event and the record counts are already in place when that process starts.
  korvo::testing::PeerProcess writer(Self(), {"--ring-writer", std::to_string(kalvex_pool_offset(ring.control()))});
  void* previous = nullptr;
  for (auto _ : state) {
    // The event resets itself, so one set lets the writer through once, for one iteration's
    // records.
    ZulOsEventSet(&go);
    if (!ReadRecords(&ring.control()->ring, records, previous)) {
      state.SkipWithError("records lost");
      break;
    }
  }
  // The flag has to be set before the event: the writer checks it right after waking, and in the
  // opposite order it could start another batch that nobody reads.
  ring.control()->stop = 1;
  ZulOsEventSet(&go);
  // The writer must have ended before the event is deleted and the ring's destructor frees the
  // memory it works in.
  writer.Wait();
  ZulOsEventDelete(&go);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * records * size);
}

void WritePipeRecords(int fd, std::uint32_t size, std::uint32_t records) {
  std::vector<unsigned char> record(size, 0x5A);
  for (std::uint32_t i = 0; i < records; ++i) {
    std::size_t done = 0;
    // write() may accept only part of a record, so the rest is sent until the record is complete.
    while (done < size) {
      const ssize_t n = write(fd, record.data() + done, size - done);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }
}

// Counts bytes and ignores where records begin, so one read can take in many of them. The total
// must match what the writer sends per iteration, or the remainder would spill into the next.
bool ReadPipeBytes(int fd, std::uint64_t total) {
  std::vector<unsigned char> buffer(65536);
  while (total > 0) {
    const ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n <= 0) return false;
    total -= static_cast<std::uint64_t>(n);
  }
  return true;
}

void BM_PipeOneProcess(benchmark::State& state) {
  const auto size = static_cast<std::uint32_t>(state.range(0));
  const std::uint32_t records = BytesPerIteration() / size;
  int fds[2];
  if (pipe(fds) != 0) {
    state.SkipWithError("pipe");
    return;
  }
  for (auto _ : state) {
    // Needs a thread of its own because a pipe holds a limited number of bytes; a larger iteration
    // written before any read would block.
    std::thread writer([&] { WritePipeRecords(fds[1], size, records); });
    const bool ok = ReadPipeBytes(fds[0], std::uint64_t{records} * size);
    writer.join();
    if (!ok) {
      state.SkipWithError("bytes lost");
      break;
    }
  }
  close(fds[0]);
  close(fds[1]);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * records * size);
}

void BM_PipeTwoProcesses(benchmark::State& state) {
  const auto size = static_cast<std::uint32_t>(state.range(0));
  const std::uint32_t records = BytesPerIteration() / size;
  // Its input carries the go byte of each iteration, its output the records.
  korvo::testing::PeerProcess writer(Self(), {"--pipe-writer", std::to_string(size), std::to_string(records)},
                                     korvo::testing::PeerOptions().PipedInput().PipedOutput());
  if (!writer.started()) {
    state.SkipWithError("pipe writer");
    return;
  }
  for (auto _ : state) {
    // One byte starts one batch, the counterpart of the go event in the ring benchmark.
    if (!writer.Write(std::string_view("\1", 1)) ||
        !ReadPipeBytes(writer.outputDescriptor(), std::uint64_t{records} * size)) {
      state.SkipWithError("bytes lost");
      break;
    }
  }
  writer.CloseInput();  // the writer ends at end of input
  writer.Wait();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * records * size);
}

int RingWriterMain(std::uint32_t controlOffset) {
  if (kalvex_common_init() != 0) return 4;
  auto* control = static_cast<Control*>(kalvex_pool_pointer(controlOffset));
  ZulOsEvent go{};
  ZulOsEventCreate(&go, kGoEvent, ZUL_OS_EVENT_AUTO_RESET | ZUL_OS_EVENT_TIMEOUT_SUPPORT);
  // Each wake-up is either a batch to write or the request to stop, told apart by the flag.
  while (ZulOsEventWait(&go, ZUL_WAIT_FOREVER, ZUL_WAIT_FOREVER) == ZUL_SUCCESS && control->stop == 0) {
    WriteRecords(&control->ring, control->recordSize, control->records);
  }
  ZulOsEventDelete(&go);
  kalvex_common_finish();
  return 0;
}

// Sizes come as arguments because this writer shares no memory with the benchmark. Standard output
// carries the records, so nothing else may be printed there in this mode.
int PipeWriterMain(std::uint32_t size, std::uint32_t records) {
  char byte = 0;
  while (read(STDIN_FILENO, &byte, 1) == 1) WritePipeRecords(STDOUT_FILENO, size, records);
  return 0;
}

// Each ring run is followed by its pipe counterpart, and the arguments become part of the names
// looked up in main, such as BM_RingOneProcess/64/real_time.
BENCHMARK(BM_RingOneProcess)->Arg(64)->Arg(4096)->UseRealTime();
BENCHMARK(BM_PipeOneProcess)->Arg(64)->Arg(4096)->UseRealTime();
BENCHMARK(BM_RingTwoProcesses)->Arg(64)->Arg(4096)->UseRealTime();
BENCHMARK(BM_PipeTwoProcesses)->Arg(64)->Arg(4096)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The writer modes return before the namespace is chosen below. A name made from the child's own
  // process id would take it to a different section, where the offset it was given means nothing.
  if (argc == 3 && std::strcmp(argv[1], "--ring-writer") == 0) {
    return RingWriterMain(static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)));
  }
  if (argc == 4 && std::strcmp(argv[1], "--pipe-writer") == 0) {
    return PipeWriterMain(static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)),
                          static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)));
  }
  // A namespace of our own: the section and its objects never meet another run's.
  const std::string ns = "kalvex-bench-" + std::to_string(getpid());
  setenv("KORVO_IPC_NS", ns.c_str(), 1);
  // Attaches only once the variable is set, so that the section is opened under this run's
  // namespace.
  if (kalvex_common_init() != 0) {
    std::fprintf(stderr, "cannot attach to the shared section: %s\n", kalvex_init_failure());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench_support::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("bytes per iteration: %u\n", BytesPerIteration());
  // The sizes are text because they go into the benchmark names; they have to match the registered
  // arguments.
  for (const char* size : {"64", "4096"}) {
    const std::string one = std::string("ring, one process, ") + size + " B records, beside a pipe";
    reporter.PrintTimeRatio(one.c_str(), std::string("BM_RingOneProcess/") + size + "/real_time",
                            std::string("BM_PipeOneProcess/") + size + "/real_time");
    const std::string two = std::string("ring, two processes, ") + size + " B records, beside a pipe";
    reporter.PrintTimeRatio(two.c_str(), std::string("BM_RingTwoProcesses/") + size + "/real_time",
                            std::string("BM_PipeTwoProcesses/") + size + "/real_time");
  }
  benchmark::Shutdown();
  kalvex_common_finish();
  unlink(platform::ipc::NamespaceLockPath().c_str());  // the one file a namespace leaves
  return 0;
}
