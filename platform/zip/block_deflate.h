// One raw deflate stream made by several threads at once: the input is cut into blocks, each
// block is deflated on its own with the 32 KB before it as its dictionary and ended on a byte
// boundary (a sync flush; the last block ends the stream), so the blocks' outputs, put one after
// another, are a single ordinary stream that any inflater reads. Matches reach back into the
// previous block as they would in one stream, so the output is only slightly larger.
//
// Blocks are handed out in order as they are read; only a fixed number of blocks is ever held,
// so memory stays bounded whatever the input's size. An input that turns out shorter than its
// size said (a file cut while it is zipped) ends the stream where it ends.
#pragma once

#include <zlib.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::zip {

// Where the input's bytes come from. ReadAt is called from several threads at once.
class BlockInput {
 public:
  virtual ~BlockInput() = default;
  // Reads the `length` bytes at `offset` into `into` and sets `got` to the count read, fewer only
  // where the input ends: 0, or an errno value when they cannot be read.
  virtual int ReadAt(std::uint64_t offset, unsigned char* into, std::size_t length, std::size_t& got) = 0;
};

struct BlockDeflateSettings {
  int level = 6;
  std::size_t blockBytes = 128 * 1024;
  unsigned threads = 2;
};

// Why the stream could not be made.
struct BlockDeflateFailure {
  bool reading = false;  // reading the input failed, else deflate did
  int code = 0;          // errno when reading, zlib's result otherwise
  std::uint64_t offset = 0;  // where the block that failed starts
};

class BlockDeflate {
 public:
  // Starts the threads at once; `input` must outlive the object.
  BlockDeflate(BlockInput& input, std::uint64_t size, const BlockDeflateSettings& settings);
  ~BlockDeflate();  // stops and joins the threads, whether the stream was read to its end or not
  BlockDeflate(const BlockDeflate&) = delete;
  BlockDeflate& operator=(const BlockDeflate&) = delete;

  // Copies the next bytes of the stream into `into`, waiting for the block they are in: the count
  // copied, 0 once the stream has ended, -1 on failure (see failure()).
  std::int64_t Read(unsigned char* into, std::size_t capacity);

  // Once Read has returned 0: the CRC-32 and length of the whole input, and the stream's length.
  std::uint32_t crc() const { return crc_; }
  std::uint64_t inputSize() const { return inputSize_; }
  std::uint64_t compressedSize() const { return compressedSize_; }
  const BlockDeflateFailure& failure() const { return failure_; }

 private:
  struct Slot {
    bool ready = false;
    bool failed = false;
    bool last = false;  // ends the stream
    BlockDeflateFailure failure;
    std::vector<unsigned char> output;
    std::uint32_t crc = 0;
    std::size_t inputLength = 0;
  };

  void Work();
  void Stop();
  bool Deflate(z_stream& stream, std::uint64_t index, std::vector<unsigned char>& input, Slot& slot);
  Slot& SlotOf(std::uint64_t index) { return slots_[index % slots_.size()]; }

  BlockInput& input_;
  const std::uint64_t size_;
  const BlockDeflateSettings settings_;

  std::mutex mutex_;
  std::condition_variable blockDone_;   // a worker finished a block
  std::condition_variable slotFreed_;   // the reader moved past a block, or the threads must stop
  std::vector<Slot> slots_;
  std::uint64_t blockCount_;            // fewer when the input ends early; guarded by mutex_
  std::uint64_t nextToDeflate_ = 0;     // guarded by mutex_
  std::uint64_t consumed_ = 0;          // blocks read to their end; guarded by mutex_
  bool stopping_ = false;               // guarded by mutex_

  // The reader's own position, touched by Read only.
  std::size_t offsetInSlot_ = 0;
  bool failed_ = false;
  std::uint32_t crc_ = 0;
  std::uint64_t inputSize_ = 0;
  std::uint64_t compressedSize_ = 0;
  BlockDeflateFailure failure_;

  std::vector<std::thread> threads_;
};

// The CPUs this process may run on (its affinity, as `taskset` sets it), at most `cap`, at least 1.
unsigned UsableCpuCount(unsigned cap);

}  // namespace platform::zip
