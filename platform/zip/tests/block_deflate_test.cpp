#include "platform/zip/block_deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "platform/zip/tests/sample_bytes.h"

namespace platform::zip {
namespace {

using test_files::RandomBytes;
using test_files::TraceLikeBytes;

// The bytes of a string; reads from `failFrom` on fail with EIO.
class StringInput final : public BlockInput {
 public:
  explicit StringInput(const std::string& bytes, std::uint64_t failFrom = UINT64_MAX) : bytes_(bytes), failFrom_(failFrom) {}
  int ReadAt(std::uint64_t offset, unsigned char* into, std::size_t length, std::size_t& got) override {
    if (offset + length > failFrom_) return EIO;
    got = offset >= bytes_.size() ? 0 : std::min<std::size_t>(length, bytes_.size() - offset);
    std::memcpy(into, bytes_.data() + offset, got);
    return 0;
  }

 private:
  const std::string& bytes_;
  const std::uint64_t failFrom_;
};

// Reads the whole stream `chunk` bytes at a time.
std::string ReadAll(BlockDeflate& deflate, std::size_t chunk) {
  std::string stream;
  std::string buffer(chunk, '\0');
  for (;;) {
    const std::int64_t count = deflate.Read(reinterpret_cast<unsigned char*>(buffer.data()), chunk);
    EXPECT_GE(count, 0);
    if (count <= 0) return stream;
    stream.append(buffer, 0, static_cast<std::size_t>(count));
  }
}

// Inflates a raw deflate stream that must end exactly where `stream` ends.
std::string Inflate(const std::string& stream) {
  z_stream inflater{};
  EXPECT_EQ(inflateInit2(&inflater, -MAX_WBITS), Z_OK);
  std::string plain;
  char buffer[16384];
  inflater.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  inflater.avail_in = static_cast<uInt>(stream.size());
  int result = Z_OK;
  while (result == Z_OK) {
    inflater.next_out = reinterpret_cast<Bytef*>(buffer);
    inflater.avail_out = sizeof buffer;
    result = inflate(&inflater, Z_NO_FLUSH);
    plain.append(buffer, sizeof buffer - inflater.avail_out);
  }
  EXPECT_EQ(result, Z_STREAM_END);
  EXPECT_EQ(inflater.avail_in, 0u) << "bytes after the stream's end";
  inflateEnd(&inflater);
  return plain;
}

// The length of the zlib stream one deflate at the same level makes of `bytes`, without its
// 2-byte header and 4-byte trailer.
std::size_t OneStreamSize(const std::string& bytes) {
  uLongf length = compressBound(static_cast<uLong>(bytes.size()));
  std::string stream(length, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(stream.data()), &length, reinterpret_cast<const Bytef*>(bytes.data()),
                      static_cast<uLong>(bytes.size()), 6),
            Z_OK);
  return length - 6;
}

// Many more blocks than the threads may hold at once, read out a few bytes at a time.
TEST(BlockDeflateTest, ManyBlocksReadInSmallChunksInflateToTheInput) {
  struct Case {
    const char* what;
    std::string bytes;
    std::size_t blockBytes;
    unsigned threads;
    std::size_t chunk;
  };
  const Case cases[] = {
      {"blocks smaller than the dictionary", TraceLikeBytes(4096 * 40 + 5, 1), 4096, 3, 7},
      {"blocks larger than the dictionary", TraceLikeBytes(70000 * 9, 2), 70000, 4, 65536},
      {"incompressible", RandomBytes(5000 * 12 + 1, 3), 5000, 2, 1000},
      {"one thread", TraceLikeBytes(3000 * 5, 4), 3000, 1, 100},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    StringInput input(test.bytes);
    BlockDeflate deflate(input, test.bytes.size(), {6, test.blockBytes, test.threads});
    const std::string stream = ReadAll(deflate, test.chunk);
    EXPECT_EQ(Inflate(stream), test.bytes);
    EXPECT_EQ(deflate.crc(), crc32_z(0, reinterpret_cast<const Bytef*>(test.bytes.data()), test.bytes.size()));
    EXPECT_EQ(deflate.compressedSize(), stream.size());
    // Each block starts from the 32 KB before it, so the stream is hardly larger than one made in one go.
    EXPECT_LT(static_cast<double>(stream.size()), 1.15 * static_cast<double>(OneStreamSize(test.bytes)));
    unsigned char more = 0;
    EXPECT_EQ(deflate.Read(&more, 1), 0) << "the stream has ended";
  }
}

// Counts the blocks asked for, so a test can see how far the threads run ahead of the reader.
class CountingInput final : public BlockInput {
 public:
  explicit CountingInput(const std::string& bytes) : bytes_(bytes) {}
  int ReadAt(std::uint64_t offset, unsigned char* into, std::size_t length, std::size_t& got) override {
    std::memcpy(into, bytes_.data() + offset, length);
    got = length;
    std::lock_guard<std::mutex> lock(mutex_);
    ++reads_;
    readsChanged_.notify_all();
    return 0;
  }
  // Waits up to `patience` for more than `count` reads; the count then.
  int WaitForMoreThan(int count, std::chrono::milliseconds patience) {
    std::unique_lock<std::mutex> lock(mutex_);
    readsChanged_.wait_for(lock, patience, [&] { return reads_ > count; });
    return reads_;
  }

 private:
  const std::string& bytes_;
  std::mutex mutex_;
  std::condition_variable readsChanged_;
  int reads_ = 0;
};

TEST(BlockDeflateTest, ThreadsRunOnlyAFewBlocksAheadOfTheReader) {
  const std::string bytes = TraceLikeBytes(1000 * 40, 6);
  CountingInput input(bytes);
  BlockDeflate deflate(input, bytes.size(), {6, 1000, 2});
  // Two threads hold two blocks each, then wait for the reader.
  EXPECT_EQ(input.WaitForMoreThan(3, std::chrono::seconds(30)), 4);
  // Nothing more comes without reading: a short look suffices, as unbounded threads take all 40 at once.
  EXPECT_EQ(input.WaitForMoreThan(4, std::chrono::milliseconds(300)), 4);
  unsigned char first = 0;
  ASSERT_EQ(deflate.Read(&first, 1), 1);
  EXPECT_EQ(input.WaitForMoreThan(4, std::chrono::milliseconds(300)), 4) << "the first block is not read to its end yet";
  const std::string stream = std::string(1, static_cast<char>(first)) + ReadAll(deflate, 4096);
  EXPECT_EQ(Inflate(stream), bytes);
  EXPECT_EQ(input.WaitForMoreThan(39, std::chrono::seconds(30)), 40);
}

// A file cut or grown after its size was taken: the stream holds the bytes up to the first
// place the input ended, and no more than the size said.
TEST(BlockDeflateTest, InputOfAnotherLengthThanItsSizeEndsTheStreamWhereItEnds) {
  const std::string whole = TraceLikeBytes(12000, 7);
  struct Case {
    const char* what;
    std::size_t length;  // of the input; its size says 10,000
    std::size_t kept;
  };
  const Case cases[] = {
      {"ends inside a block", 7500, 7500},
      {"ends at a block boundary", 7000, 7000},
      {"ends inside the first block", 999, 999},
      {"empty", 0, 0},
      {"longer than its size", 12000, 10000},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    const std::string bytes = whole.substr(0, test.length);
    StringInput input(bytes);
    BlockDeflate deflate(input, 10000, {6, 1000, 3});
    const std::string stream = ReadAll(deflate, 300);
    const std::string kept = whole.substr(0, test.kept);
    EXPECT_EQ(Inflate(stream), kept);
    EXPECT_EQ(deflate.inputSize(), test.kept);
    EXPECT_EQ(deflate.crc(), crc32_z(0, reinterpret_cast<const Bytef*>(kept.data()), kept.size()));
    EXPECT_EQ(deflate.compressedSize(), stream.size());
  }
}

TEST(BlockDeflateTest, AReadFailureEndsTheStreamWithItsCauseAndWhere) {
  const std::string bytes = TraceLikeBytes(1000 * 40, 5);
  StringInput input(bytes, 1000 * 25 + 10);  // block 25 cannot be read
  BlockDeflate deflate(input, bytes.size(), {6, 1000, 3});
  std::string stream;
  unsigned char buffer[512];
  std::int64_t count = 0;
  while ((count = deflate.Read(buffer, sizeof buffer)) > 0) stream.append(reinterpret_cast<char*>(buffer), count);
  EXPECT_EQ(count, -1);
  EXPECT_TRUE(deflate.failure().reading);
  EXPECT_EQ(deflate.failure().code, EIO);
  EXPECT_EQ(deflate.failure().offset, 25000u);
  EXPECT_EQ(deflate.Read(buffer, sizeof buffer), -1) << "a failed stream stays failed";
  EXPECT_FALSE(stream.empty()) << "the blocks before the failure came out";

  // Dropped part way, with threads waiting for room: the destructor stops them.
  StringInput whole(bytes);
  auto abandoned = std::make_unique<BlockDeflate>(whole, bytes.size(), BlockDeflateSettings{6, 1000, 3});
  EXPECT_GT(abandoned->Read(buffer, sizeof buffer), 0);
  abandoned.reset();
}

}  // namespace
}  // namespace platform::zip
