// The trace files: names, the size split, a given path, and what happens when a file cannot be
// opened or written.
#include <fstream>
#include <vector>

#include "../src/TraceFileNames.h"
#include "trace_fixture.h"

namespace sollwick_testing {
namespace {

// Drives whole traces through the library and then compares the files on disk with the stream the
// modem is known to send. A usual test loads a configuration, installs a modem, starts the
// dispatcher and calls RunTrace, which blocks on the recorded UI events, so the files are read
// only once the stop was reported. Tests in which the trace ends by itself call StartTrace
// directly and wait for the second outcome. The name helpers are checked apart, without a modem or
// dispatcher.
class TraceFileTest : public TraceLibraryTest {
 protected:
  // Starts a trace (a path: nullptr for a new file), waits for `blocks` blocks and stops it.
  void RunTrace(const char* path, int blocks) {
    // Outcomes are counted from here, so a second run in one test waits for its own start and
    // stop, not for those of the first.
    const std::size_t before = UiRecorder::Instance().Outcomes().size();
    Sollwick::StartTrace(path);
    ASSERT_EQ(UiRecorder::Instance().WaitForOutcome(before + 1).result, 0);
    if (blocks > 0) {
      // This counts the reports since the last Clear. Without a Clear between two runs, the first
      // run's reports would satisfy the second wait at once.
      ASSERT_TRUE(UiRecorder::Instance().WaitForBlocks(blocks));
    }
    Sollwick::StopTrace();
    const UiEvent stopped = UiRecorder::Instance().WaitForOutcome(before + 2);
    ASSERT_EQ(stopped.code, uiTraceStopped);
    ASSERT_EQ(stopped.result, 0);
  }
};

TEST(TraceFileNamesTest, NamesFollowTheTimeAndTheTraceFormat) {
  std::tm time{};
  // std::tm counts years from 1900 and months from 0, so these fields mean January 2026 and the
  // name begins with 20260105.
  time.tm_year = 2026 - 1900;
  time.tm_mon = 0;
  time.tm_mday = 5;
  time.tm_hour = 7;
  time.tm_min = 3;
  time.tm_sec = 9;
  EXPECT_EQ(trace_names::NewTraceName(time, 1), "20260105_070309_TraceApp.kvtr");
  EXPECT_EQ(trace_names::NewTraceName(time, 0), "20260105_070309_TraceApp.bin");

  struct Case {
    const char* path;
    const char* folder;
    const char* base;
    const char* extension;
  };
  // Either slash ends the folder, and so does a drive colon: "C:name" gives "C:" and "name". A dot
  // counts only after the last separator, so "a.b\\c" has no extension.
  const Case cases[] = {
      {"C:\\Traces\\20260105_070309_TraceApp.kvtr", "C:\\Traces\\", "20260105_070309_TraceApp", ".kvtr"},
      {"/tmp/x/trace.bin", "/tmp/x/", "trace", ".bin"},
      {"C:name", "C:", "name", ""},
      {"a.b\\c", "a.b\\", "c", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const trace_names::PathParts parts = trace_names::SplitPath(c.path);
    EXPECT_EQ(parts.folder, c.folder);
    EXPECT_EQ(parts.base, c.base);
    EXPECT_EQ(parts.extension, c.extension);
  }
  // Folder and extension come from the current path, the base from the name passed in: "now" is
  // dropped and "first" with number 3 gives first_3.kvtr.
  EXPECT_EQ(trace_names::SplitPartName(trace_names::SplitPath("C:\\T\\now.kvtr"), "first", 3), "C:\\T\\first_3.kvtr");
}

TEST_F(TraceFileTest, AFileOfExactlyTheLimitIsNotSplitAndTheNextBlockOpensPartOne) {
  LoadTraceConfig(TraceSettings::SplitAt(10));
  InstallTracingModem(1024, 1, 15);
  StartDispatcher();
  RunTrace(nullptr, 15);
  const auto files = FilesIn(TraceFolder());
  ASSERT_EQ(files.size(), 2u);
  const std::string first = files[0].stem().string();
  // The unnumbered file sorts ahead of its parts because '.' comes before '_' in ASCII, so
  // files[0] is the start of the trace.
  EXPECT_EQ(files[1].filename().string(), first + "_1.kvtr");
  // Ten blocks make exactly 10240 bytes and stay; the eleventh makes the file larger, so it
  // is closed after that block.
  EXPECT_EQ(std::filesystem::file_size(files[0]), 11u * 1024);
  // Eleven blocks in the first file and four in part 1 must join to the full stream, with nothing
  // lost or doubled at the split.
  EXPECT_EQ(ReadAll(files[0]) + ReadAll(files[1]), ExpectedStream(1024, 15));
}

TEST_F(TraceFileTest, ASecondSplittingTraceContinuesTheCounterUnderTheFirstBaseName) {
  LoadTraceConfig(TraceSettings::SplitAt(10));
  InstallTracingModem(6000, 1, 3);
  StartDispatcher();
  RunTrace(nullptr, 3);  // 6000, 12000 (split), then part 1
  UiRecorder::Instance().Clear();
  RunTrace(nullptr, 3);  // a new file, split again into part 2
  const auto files = FilesIn(TraceFolder());
  ASSERT_EQ(files.size(), 4u);
  const std::string firstBase = files[0].stem().string();
  std::vector<std::string> names;
  for (const auto& file : files) names.push_back(file.filename().string());
  EXPECT_NE(std::find(names.begin(), names.end(), firstBase + "_1.kvtr"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), firstBase + "_2.kvtr"), names.end());
  const std::string stream = ExpectedStream(6000, 3);
  // 12000 bytes from the first file and 6000 from part 1 make the 18000 bytes of the first trace.
  // The second trace went to its own file and part 2.
  EXPECT_EQ(ReadAll(files[0]) + ReadAll(TraceFolder() / (firstBase + "_1.kvtr")), stream);
}

// Each trace is a single 16-byte block, so both usually start in the same second, when the time
// alone would give one name twice.
TEST_F(TraceFileTest, TwoTracesWithinOneSecondGetDifferentNames) {
  LoadTraceConfig();
  InstallTracingModem(16, 1, 1);
  StartDispatcher();
  RunTrace(nullptr, 1);
  UiRecorder::Instance().Clear();
  RunTrace(nullptr, 1);
  const auto files = FilesIn(TraceFolder());
  ASSERT_EQ(files.size(), 2u);
  EXPECT_NE(files[0].filename(), files[1].filename());
  EXPECT_EQ(ReadAll(files[0]), ExpectedStream(16, 1));
  EXPECT_EQ(ReadAll(files[1]), ExpectedStream(16, 1));
}

TEST_F(TraceFileTest, ATraceStoppedBeforeAnyDataLeavesNoFile) {
  LoadTraceConfig();
  // The first block is due only after ten minutes, so the stop arrives before any data. RunTrace
  // with 0 blocks skips the block wait, which could not succeed here.
  InstallTracingModem(16, 600000, 0);
  StartDispatcher();
  RunTrace(nullptr, 0);
  EXPECT_TRUE(FilesIn(TraceFolder()).empty());
}

TEST_F(TraceFileTest, AStartWithAPathEmptiesAndWritesThatFile) {
  LoadTraceConfig();
  InstallTracingModem(48, 1, 4);
  const auto path = m_root.path() / "chosen.trace";
  // The temporary stream closes at the end of this statement, so the old content is on disk before
  // the trace starts. The trace writes only 192 bytes; if the file were not emptied, 808 of the
  // old ones would follow them.
  std::ofstream(path) << std::string(1000, 'x');
  StartDispatcher();
  RunTrace(path.string().c_str(), 4);
  EXPECT_EQ(ReadAll(path), ExpectedStream(48, 4));
  EXPECT_TRUE(FilesIn(TraceFolder()).empty());
}

TEST_F(TraceFileTest, WithoutATraceFolderNothingIsWrittenAndTheTraceStopsWithReasonFive) {
  LoadTraceConfig(TraceSettings::WithTraceDir(""));
  InstallTracingModem(16, 1, 0);
  // The root may already hold files of its own, so it is compared with this earlier listing rather
  // than expected to be empty.
  const auto rootEntries = FilesIn("/");
  StartDispatcher();
  // The start still reports 0. The failure shows only in the second outcome, which comes without a
  // StopTrace call.
  Sollwick::StartTrace(nullptr);
  EXPECT_EQ(UiRecorder::Instance().WaitForOutcome(1).result, 0);
  const UiEvent stopped = UiRecorder::Instance().WaitForOutcome(2);
  EXPECT_EQ(stopped.code, uiTraceStopped);
  EXPECT_EQ(stopped.result, 5);
  EXPECT_EQ(FilesIn("/"), rootEntries) << "a trace file at the root of the drive";
}

TEST_F(TraceFileTest, AnUnopenablePartEndsTheTraceWithReasonFiveAndLosesNoBlock) {
  LoadTraceConfig(TraceSettings::SplitAt(10));
  // A total of 0 streams until stopped, so the trace cannot end just because the modem ran out of
  // blocks.
  InstallTracingModem(4096, 2, 0);
  // A folder where part 1 should go: the part cannot be opened (the tests may run as root).
  const auto path = m_root.path() / "chosen.trace";
  std::filesystem::create_directory(m_root.path() / "chosen_1.trace");
  StartDispatcher();
  Sollwick::StartTrace(path.string().c_str());
  ASSERT_EQ(UiRecorder::Instance().WaitForOutcome(1).result, 0);
  const UiEvent stopped = UiRecorder::Instance().WaitForOutcome(2);
  EXPECT_EQ(stopped.code, uiTraceStopped);
  EXPECT_EQ(stopped.result, 5);
  // The blocks after the failed split went on into the first file.
  const std::string written = ReadAll(path);
  // The split is first tried after the third block, when 12288 bytes exceed the limit of 10240.
  EXPECT_GE(written.size(), 3u * 4096);
  // The division rounds down, so a partly written last block would make the two differ in length
  // and fail the test.
  EXPECT_EQ(written, ExpectedStream(4096, static_cast<int>(written.size() / 4096)));
}

TEST_F(TraceFileTest, AFullDiskIsReportedAndWhatWasWrittenStaysReadable) {
  LoadTraceConfig();
  InstallTracingModem(1000, 1, 0);
  StartDispatcher();
  const auto path = m_root.path() / "full.trace";
  std::ofstream(path).flush();
  // Both events are declared outside the scope so that the checks and the reading run after the
  // limit is lifted.
  UiEvent started;
  UiEvent stopped;
  {
    // The limit covers the whole process, including writes made on the library's threads. Five
    // blocks of 1000 bytes fit, and 500 bytes of the sixth.
    const ScopedFileSizeLimit full(5500);
    Sollwick::StartTrace(path.string().c_str());
    started = UiRecorder::Instance().WaitForOutcome(1);
    stopped = UiRecorder::Instance().WaitForOutcome(2);
  }
  EXPECT_EQ(started.result, 0);
  EXPECT_EQ(stopped.code, uiTraceStopped);
  EXPECT_EQ(stopped.result, 5);
  const std::string written = ReadAll(path);
  EXPECT_EQ(written.size(), 5500u);
  EXPECT_EQ(written, ExpectedStream(1000, 6).substr(0, 5500));
}

TEST_F(TraceFileTest, AtTheModemsTopRateNoBlockIsLostAcrossTheSplitParts) {
  constexpr int kBlocks = 2000;
  LoadTraceConfig(TraceSettings::SplitAt(1024));
  InstallTracingModem(4096, 0, kBlocks);  // no pause between blocks
  StartDispatcher();
  RunTrace(nullptr, kBlocks);
  const auto files = FilesIn(TraceFolder());
  // The limit of 1048576 bytes is exactly 256 blocks, so the 257th closes a file. Seven full files
  // take 1799 blocks and the eighth the last 201.
  ASSERT_EQ(files.size(), 8u) << "8 MB in parts of just over 1 MB";
  // Parts in the order they were written: the first file, then _1, _2, ...
  std::string joined = ReadAll(files[0]);
  const std::string base = files[0].stem().string();
  for (std::size_t part = 1; part < files.size(); ++part) {
    // A missing part reads as an empty string and so shows up as a mismatch below.
    joined += ReadAll(TraceFolder() / (base + "_" + std::to_string(part) + ".kvtr"));
  }
  // Comparing inside EXPECT_TRUE keeps a failure from printing both 8 MB strings.
  EXPECT_TRUE(joined == ExpectedStream(4096, kBlocks)) << "joined parts differ from the stream; "
                                                        << joined.size() << " bytes";
  // Each block reported twice, in order, with the size of the part it went into: 257 blocks
  // of 4 KB make a part just over 1 MB, and the next part starts from 0.
  constexpr int kBlocksPerPart = 257;
  std::vector<int> expectedSizes;
  for (int block = 0; block < kBlocks; ++block) {
    // Block 256 closes a part at 1052672 bytes, and block 257 starts again at 4096.
    const int size = (block % kBlocksPerPart + 1) * 4096;
    expectedSizes.insert(expectedSizes.end(), {size, size});
  }
  std::vector<int> sizes;
  for (const UiEvent& event : UiRecorder::Instance().Events()) {
    if (event.code == uiTraceFileSize) sizes.push_back(event.fileSize);
  }
  EXPECT_TRUE(sizes == expectedSizes) << sizes.size() << " size reports";
}

}  // namespace
}  // namespace sollwick_testing
