// Large files deflated in blocks on several threads: the archive must read back as if libzip had
// deflated them itself.
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/zip/deflated_source.h"
#include "platform/zip/tests/test_folder.h"
#include "platform/zip/tests/sample_bytes.h"
#include "platform/zip/zip.h"
#include "testing/peer_process.h"

namespace platform::zip {
namespace {

using korvo::testing::ProgramResult;
using korvo::testing::RunProgram;
using test_files::RandomBytes;
using test_files::ReadFileText;
using test_files::TraceLikeBytes;
using test_files::WriteFileText;

// Per entry, as python3's zipfile sees it: what the directory says of it, whether its CRC is the
// CRC-32 of the file in the folder argv[2], and whether its content is that file's.
constexpr const char* kDescribeEntries = R"(
import sys, zipfile, zlib
with zipfile.ZipFile(sys.argv[1]) as z:
    for i in z.infolist():
        want = open(sys.argv[2] + "/" + i.filename, "rb").read()
        same = z.read(i.filename) == want
        print(i.filename, i.date_time, oct(i.external_attr), i.create_system, i.compress_type, i.flag_bits,
              i.file_size, "crc-ok" if i.CRC == zlib.crc32(want) else "crc-wrong", "same" if same else "differs")
)";

// Per entry: how many deflate blocks in its data end on a sync flush (00 00 FF FF).
constexpr const char* kCountFlushes = R"(
import struct, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z, open(sys.argv[1], "rb") as f:
    for i in z.infolist():
        f.seek(i.header_offset)
        header = f.read(30)
        start = i.header_offset + 30 + struct.unpack_from("<H", header, 26)[0] + struct.unpack_from("<H", header, 28)[0]
        f.seek(start)
        print(i.filename, f.read(i.compress_size).count(b"\x00\x00\xff\xff"))
)";

using BlockZipTest = test_files::WorkFolderTest;

TEST_F(BlockZipTest, FilesAcrossBlockBoundariesReadBackAsLibzipsOwn) {
  for (const std::size_t block : {std::size_t{49152}, std::size_t{1000}}) {
    SCOPED_TRACE("block of " + std::to_string(block));
    struct Case {
      std::string name;
      std::string bytes;
    };
    const std::vector<Case> cases = {
        {"empty.log", ""},
        {"one.log", "x"},
        {"block-less-one.log", TraceLikeBytes(block - 1, 1)},
        {"block.log", TraceLikeBytes(block, 2)},
        {"block-and-one.log", TraceLikeBytes(block + 1, 3)},
        {"several.log", TraceLikeBytes(5 * block + 123, 4)},
        {"random.bin", RandomBytes(3 * block + 17, 5)},
    };
    const std::filesystem::path sources = folder_ / ("sources-" + std::to_string(block));
    std::filesystem::create_directories(sources);
    std::vector<std::filesystem::path> files;
    for (const Case& test : cases) {
      WriteFileText(sources / test.name, test.bytes);
      files.push_back(sources / test.name);
    }
    const std::filesystem::path inBlocks = folder_ / ("blocks-" + std::to_string(block) + ".zip");
    const std::filesystem::path byLibzip = folder_ / ("libzip-" + std::to_string(block) + ".zip");
    ASSERT_TRUE(CreateEmptyArchive(inBlocks).ok());
    ASSERT_TRUE(CreateEmptyArchive(byLibzip).ok());
    const Result addedInBlocks = AddFiles(inBlocks, files, false, {block, 3, 0});
    ASSERT_TRUE(addedInBlocks.ok()) << addedInBlocks.reason;
    const Result addedByLibzip = AddFiles(byLibzip, files, false, {block, 3, UINT64_MAX});
    ASSERT_TRUE(addedByLibzip.ok()) << addedByLibzip.reason;

    // Same entries, times, attributes and flags, the right CRC and the same content.
    const ProgramResult described = RunProgram({"python3", "-c", kDescribeEntries, inBlocks.string(), sources.string()});
    ASSERT_EQ(described.exitCode, 0) << described.output;
    const ProgramResult expected = RunProgram({"python3", "-c", kDescribeEntries, byLibzip.string(), sources.string()});
    EXPECT_EQ(described.output, expected.output);
    for (const Case& test : cases) {
      EXPECT_NE(described.output.find(test.name + " "), std::string::npos) << described.output;
      EXPECT_NE(described.output.find(" 8 0 " + std::to_string(test.bytes.size()) + " crc-ok same\n"), std::string::npos)
          << test.name << "\n" << described.output;
    }
    // The data really was made in blocks: every block but the last ends on a sync flush.
    const ProgramResult flushes = RunProgram({"python3", "-c", kCountFlushes, inBlocks.string()});
    for (const Case& test : cases) {
      const std::size_t blocks = (test.bytes.size() + block - 1) / block;
      const std::size_t at = flushes.output.find(test.name + " ");
      ASSERT_NE(at, std::string::npos) << flushes.output;
      EXPECT_GE(std::stoul(flushes.output.substr(at + test.name.size() + 1)), blocks > 0 ? blocks - 1 : 0) << test.name;
    }

    const ProgramResult tested = RunProgram({"unzip", "-t", inBlocks.string()});
    EXPECT_EQ(tested.exitCode, 0) << tested.output;
    const std::filesystem::path unpacked = folder_ / ("unpacked-" + std::to_string(block));
    std::filesystem::create_directories(unpacked);
    const Result extracted = ExtractAll(inBlocks, unpacked);
    ASSERT_TRUE(extracted.ok()) << extracted.reason;
    for (const Case& test : cases) {
      EXPECT_EQ(ReadFileText(unpacked / test.name), test.bytes) << test.name;
    }
  }
}

// An entry input of the given bytes that opens as told and fails its reads from an offset on.
class StringEntryInput final : public EntryInput {
 public:
  StringEntryInput(std::string bytes, int openFailure = 0, std::uint64_t failFrom = UINT64_MAX)
      : bytes_(std::move(bytes)), openFailure_(openFailure), failFrom_(failFrom) {}
  int Open() override { return openFailure_; }
  int ReadAt(std::uint64_t offset, unsigned char* into, std::size_t length, std::size_t& got) override {
    if (offset + length > failFrom_) return EIO;
    got = offset >= bytes_.size() ? 0 : std::min<std::size_t>(length, bytes_.size() - offset);
    std::memcpy(into, bytes_.data() + offset, got);
    return 0;
  }
  void Close() override {}

 private:
  const std::string bytes_;
  const int openFailure_;
  const std::uint64_t failFrom_;
};

// Adds one entry of `input`, whose stat says `size` bytes, to `archive` and writes the archive: the
// error text, empty when it was written.
std::string ZipOneEntry(const std::filesystem::path& archive, std::unique_ptr<EntryInput> input, std::uint64_t size) {
  int openError = 0;
  zip_t* handle = zip_open(archive.c_str(), 0, &openError);
  if (handle == nullptr) return "cannot open, libzip error " + std::to_string(openError);
  zip_stat_t plain;
  zip_stat_init(&plain);
  plain.valid = ZIP_STAT_SIZE;
  plain.size = size;
  zip_file_attributes_t attributes;
  zip_file_attributes_init(&attributes);
  zip_source_t* source = DeflatedSource(handle, std::move(input), plain, attributes, {6, 4096, 3});
  if (source == nullptr || zip_file_add(handle, "entry.log", source, ZIP_FL_ENC_UTF_8) < 0) {
    zip_source_free(source);
    const std::string failure = zip_strerror(handle);
    zip_discard(handle);
    return "cannot add: " + failure;
  }
  if (zip_close(handle) == 0) return "";
  const std::string failure = zip_strerror(handle);
  zip_discard(handle);
  return failure.empty() ? "failed without a reason" : failure;
}

TEST_F(BlockZipTest, InputThatCannotBeReadFailsTheArchiveAndLeavesItAsItWas) {
  struct Case {
    const char* what;
    int openFailure;
    std::uint64_t failFrom;
    const char* reason;
  };
  const Case cases[] = {
      {"cannot be opened", EACCES, UINT64_MAX, "Permission denied"},
      {"first block unreadable", 0, 0, "Input/output error"},
      {"a later block unreadable", 0, 7 * 4096 + 1, "Input/output error"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    const std::filesystem::path archive = folder_ / "kept.zip";
    ASSERT_TRUE(CreateEmptyArchive(archive).ok());
    const std::string failure = ZipOneEntry(
        archive, std::make_unique<StringEntryInput>(TraceLikeBytes(4096 * 20, 8), test.openFailure, test.failFrom),
        4096 * 20);
    EXPECT_NE(failure.find(test.reason), std::string::npos) << failure;
    EXPECT_EQ(std::filesystem::file_size(archive), kEmptyArchiveSize);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"kept.zip"}) << "no temporary left behind";
  }
}

// libzip's own file source zips a file cut after it was added as it is then; so does this one.
TEST_F(BlockZipTest, InputCutAfterItWasAddedIsZippedAsItIsThen) {
  const std::filesystem::path archive = folder_ / "cut.zip";
  const std::string bytes = TraceLikeBytes(4096 * 7 + 500, 9);
  ASSERT_TRUE(CreateEmptyArchive(archive).ok());
  EXPECT_EQ(ZipOneEntry(archive, std::make_unique<StringEntryInput>(bytes), 4096 * 20), "");
  WriteFileText(folder_ / "entry.log", bytes);
  const ProgramResult described = RunProgram({"python3", "-c", kDescribeEntries, archive.string(), folder_.string()});
  EXPECT_NE(described.output.find(" 8 0 " + std::to_string(bytes.size()) + " crc-ok same\n"), std::string::npos)
      << described.output;
}

}  // namespace
}  // namespace platform::zip
