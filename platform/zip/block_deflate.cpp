#include "platform/zip/block_deflate.h"

#include <sched.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace platform::zip {
namespace {

// Deflate looks back at most this far, so this much of the input before a block is all its
// dictionary needs.
constexpr std::size_t kWindowBytes = 32 * 1024;
// What a sync flush may add beyond deflateBound: an empty stored block and the bits before it.
constexpr std::size_t kFlushBytes = 8;
constexpr int kMemoryLevel = 8;  // zlib's default

std::uint64_t BlockCountOf(std::uint64_t size, std::size_t blockBytes) {
  return size == 0 ? 1 : (size + blockBytes - 1) / blockBytes;  // an empty input still needs the stream's end
}

}  // namespace

unsigned UsableCpuCount(unsigned cap) {
  unsigned count = 0;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    count = static_cast<unsigned>(CPU_COUNT(&set));
  }
  if (count == 0) count = std::thread::hardware_concurrency();
  return std::clamp(count, 1u, std::max(cap, 1u));
}

BlockDeflate::BlockDeflate(BlockInput& input, std::uint64_t size, const BlockDeflateSettings& settings)
    : input_(input),
      size_(size),
      settings_{settings.level, std::max<std::size_t>(settings.blockBytes, 1), std::max(settings.threads, 1u)},
      blockCount_(BlockCountOf(size, settings_.blockBytes)) {
  const unsigned threadCount = static_cast<unsigned>(std::min<std::uint64_t>(settings_.threads, blockCount_));
  // Two blocks per thread: each thread can start its next block while the reader still copies
  // out the one before.
  slots_.resize(std::size_t{2} * threadCount);
  threads_.reserve(threadCount);
  try {
    for (unsigned i = 0; i < threadCount; ++i) {
      threads_.emplace_back([this] { Work(); });
    }
  } catch (...) {
    Stop();  // the destructor does not run for an object that was never made
    throw;
  }
}

BlockDeflate::~BlockDeflate() { Stop(); }

void BlockDeflate::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  slotFreed_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void BlockDeflate::Work() {
  z_stream stream{};
  const int initialised = deflateInit2(&stream, settings_.level, Z_DEFLATED, -MAX_WBITS, kMemoryLevel, Z_DEFAULT_STRATEGY);
  std::vector<unsigned char> input;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    slotFreed_.wait(lock, [this] {
      return stopping_ || nextToDeflate_ >= blockCount_ || nextToDeflate_ < consumed_ + slots_.size();
    });
    if (stopping_ || nextToDeflate_ >= blockCount_) break;
    const std::uint64_t index = nextToDeflate_++;
    Slot& slot = SlotOf(index);
    lock.unlock();
    bool deflated = false;
    if (initialised != Z_OK) {
      slot.failure = {false, initialised, index * settings_.blockBytes};
    } else {
      try {
        deflated = Deflate(stream, index, input, slot);
      } catch (const std::bad_alloc&) {
        slot.failure = {false, Z_MEM_ERROR, index * settings_.blockBytes};
      }
    }
    lock.lock();
    slot.ready = true;
    slot.failed = !deflated;
    // Blocks are taken in order, so every block before a failed one is finished by its thread;
    // the ones after it are not needed.
    if (!deflated) stopping_ = true;
    blockDone_.notify_all();
    if (stopping_) slotFreed_.notify_all();
  }
  lock.unlock();
  if (initialised == Z_OK) deflateEnd(&stream);
}

bool BlockDeflate::Deflate(z_stream& stream, std::uint64_t index, std::vector<unsigned char>& input, Slot& slot) {
  const std::uint64_t start = index * settings_.blockBytes;
  std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(settings_.blockBytes, size_ - start));
  std::size_t dictionaryLength = static_cast<std::size_t>(std::min<std::uint64_t>(start, kWindowBytes));
  slot.failure = {false, 0, start};
  input.resize(dictionaryLength + length);
  std::size_t got = 0;
  if (const int failure = input_.ReadAt(start - dictionaryLength, input.data(), input.size(), got); failure != 0) {
    slot.failure = {true, failure, start};
    return false;
  }
  slot.last = index + 1 == BlockCountOf(size_, settings_.blockBytes);
  if (got < input.size()) {
    // The input ends early: this block ends the stream with what there is, if anything.
    slot.last = true;
    length = got < dictionaryLength ? 0 : got - dictionaryLength;
    if (length == 0) dictionaryLength = 0;
    std::lock_guard<std::mutex> lock(mutex_);
    blockCount_ = std::min(blockCount_, index + 1);
  }
  int result = deflateReset(&stream);
  if (result == Z_OK && dictionaryLength > 0) {
    result = deflateSetDictionary(&stream, input.data(), static_cast<uInt>(dictionaryLength));
  }
  if (result != Z_OK) {
    slot.failure.code = result;
    return false;
  }
  const unsigned char* const block = input.data() + dictionaryLength;
  slot.crc = static_cast<std::uint32_t>(crc32_z(0, block, length));
  slot.inputLength = length;

  // All blocks but the last end on a byte boundary without ending the stream, so the next
  // block's output can follow directly.
  const bool last = slot.last;
  const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
  stream.next_in = const_cast<unsigned char*>(block);
  stream.avail_in = static_cast<uInt>(length);
  slot.output.resize(deflateBound(&stream, static_cast<uLong>(length)) + kFlushBytes);
  std::size_t produced = 0;
  for (;;) {
    stream.next_out = slot.output.data() + produced;
    stream.avail_out = static_cast<uInt>(slot.output.size() - produced);
    result = deflate(&stream, flush);
    produced = slot.output.size() - stream.avail_out;
    if (result == Z_STREAM_END) break;
    if (result != Z_OK && result != Z_BUF_ERROR) {
      slot.failure.code = result;
      return false;
    }
    // A flush is complete once deflate returns with room left in the output.
    if (!last && stream.avail_out > 0) break;
    if (stream.avail_out > 0) {  // no progress although there was room: zlib's state is broken
      slot.failure.code = Z_STREAM_ERROR;
      return false;
    }
    slot.output.resize(slot.output.size() * 2);
  }
  slot.output.resize(produced);
  return true;
}

std::int64_t BlockDeflate::Read(unsigned char* into, std::size_t capacity) {
  if (failed_) return -1;
  std::size_t copied = 0;
  while (copied < capacity) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (consumed_ == blockCount_) break;
    Slot& slot = SlotOf(consumed_);
    blockDone_.wait(lock, [&slot] { return slot.ready; });
    lock.unlock();
    if (slot.failed) {
      failed_ = true;
      failure_ = slot.failure;
      return -1;
    }
    // The slot is the reader's until it is marked free again.
    const std::size_t count = std::min(capacity - copied, slot.output.size() - offsetInSlot_);
    std::memcpy(into + copied, slot.output.data() + offsetInSlot_, count);
    copied += count;
    offsetInSlot_ += count;
    if (offsetInSlot_ == slot.output.size()) {
      crc_ = static_cast<std::uint32_t>(crc32_combine(crc_, slot.crc, static_cast<z_off_t>(slot.inputLength)));
      inputSize_ += slot.inputLength;
      compressedSize_ += slot.output.size();
      offsetInSlot_ = 0;
      lock.lock();
      slot.ready = false;
      ++consumed_;  // after a last block that ended the input early, blockCount_ is this count
      lock.unlock();
      slotFreed_.notify_all();
    }
  }
  return static_cast<std::int64_t>(copied);
}

}  // namespace platform::zip
