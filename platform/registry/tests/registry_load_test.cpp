// The registry under load and crashes: many processes writing one hive at once, writers killed
// at any moment, and what a killed writer leaves in the file.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs/paths.h"
#include "platform/registry/hive.h"
#include "platform/registry/registry.h"
#include "platform/text/codec.h"
#include "testing/peer_process.h"
#include "testing/stand_in_root.h"

namespace platform::registry {
namespace {

using korvo::testing::PeerOptions;
using korvo::testing::PeerProcess;
using korvo::testing::ProgramResult;
using korvo::testing::RunProgram;
using korvo::testing::ScopedTempRoot;

constexpr std::u16string_view kTestKey = u"Software\\Korvo\\RegistryTest";

std::string PeerProgram() { return (fs::ProgramFolder() / "platform_registry_peer").string(); }

std::string ReadFileText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

// A writer started with "--report", its standard output read by the test: each line is a value written.
class ReportingWriter {
 public:
  ReportingWriter(const std::string& prefix, int count)
      : writer_(PeerProgram(), {"--report", prefix, std::to_string(count)}, PeerOptions().PipedOutput()) {
    EXPECT_TRUE(writer_.started()) << "starting " << writer_.program() << ": " << std::strerror(writer_.startError());
  }

  // Reads reports until `count` values are written or the output ends; the values reported.
  int AwaitReported(int count) {
    while (reported_ < count && writer_.ReadLine()) {
      ++reported_;  // values are written in order: a count says which
    }
    return reported_;
  }

  // Kills the writer, reaps it and reads what it reported before it died; the values reported.
  int KillAndCollect() {
    writer_.Kill();
    writer_.WaitStatus();
    const std::string rest = writer_.ReadToEnd();
    reported_ += static_cast<int>(std::count(rest.begin(), rest.end(), '\n'));
    return reported_;
  }

 private:
  PeerProcess writer_;
  int reported_ = 0;
};

class RegistryLoadTest : public ::testing::Test {
 protected:
  std::filesystem::path Registry() const { return root_.path() / "registry"; }
  std::filesystem::path UserHive() const { return Registry() / ("HKCU." + fs::LoginName() + ".hive"); }

  // A fresh process reads every value <prefix><i> = i for i below `count`.
  static void ExpectAFreshProcessReads(const std::string& prefix, int count) {
    const ProgramResult result = RunProgram({PeerProgram(), "--check", prefix, std::to_string(count)});
    EXPECT_EQ(result.exitCode, 0) << prefix << " (" << count << " values): " << result.output;
  }

  ScopedTempRoot root_;
};

TEST_F(RegistryLoadTest, SixWritersOfTwoThousandValuesFinishInSecondsAndAFreshProcessReadsThemAll) {
  constexpr int kWriters = 6;
  constexpr int kPerWriter = 2000;
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::unique_ptr<PeerProcess>> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.push_back(std::make_unique<PeerProcess>(
        PeerProgram(), std::vector<std::string>{"w" + std::to_string(w) + "-", std::to_string(kPerWriter)},
        PeerOptions().PipedOutput(true)));
  }
  for (auto& writer : writers) {
    const ProgramResult result = writer->Finish();
    ASSERT_EQ(result.exitCode, 0) << result.output;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  RecordProperty("seconds", std::to_string(seconds));
  // Appending a record per change takes a few seconds here even under the sanitizers; rewriting
  // the whole hive per change took minutes. The bound leaves room for a loaded machine.
  EXPECT_LT(seconds, 60.0);
  for (int w = 0; w < kWriters; ++w) {
    ExpectAFreshProcessReads("w" + std::to_string(w) + "-", kPerWriter);
  }
}

TEST_F(RegistryLoadTest, WritersKilledAtAnyMomentLoseNoValueTheyReported) {
  constexpr int kRounds = 16;
  constexpr int kWriters = 3;
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> reportsBeforeKill(1, 120);
  std::uniform_int_distribution<int> pauseMicroseconds(0, 2000);
  struct Written {
    std::string prefix;
    int count;
  };
  std::vector<Written> written;
  int killedMidRewrite = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::unique_ptr<ReportingWriter>> writers;
    std::vector<std::string> prefixes;
    for (int w = 0; w < kWriters; ++w) {
      prefixes.push_back("r" + std::to_string(round) + "w" + std::to_string(w) + "-");
      writers.push_back(std::make_unique<ReportingWriter>(prefixes.back(), 1000000));
    }
    for (int w = 0; w < kWriters; ++w) {
      const int wanted = reportsBeforeKill(random);
      ASSERT_GE(writers[w]->AwaitReported(wanted), wanted) << prefixes[w] << " stopped writing";
      // Not waiting for anything: the kill lands anywhere in the writes that follow.
      std::this_thread::sleep_for(std::chrono::microseconds(pauseMicroseconds(random)));
      written.push_back({prefixes[w], writers[w]->KillAndCollect()});
    }
    // A temporary left means a kill landed while the hive was being written whole (at least that
    // many: a writer still running clears those of writers killed before it).
    for (const auto& entry : std::filesystem::directory_iterator(Registry())) {
      killedMidRewrite += entry.path().filename().string().find(".tmp") != std::string::npos;
    }
  }
  RecordProperty("killed_mid_rewrite", killedMidRewrite);

  // The hive loads as it was left, and every value a writer reported is in it.
  EXPECT_TRUE(Hive::Parse(ReadFileText(UserHive())));
  for (const Written& writer : written) {
    ExpectAFreshProcessReads(writer.prefix, writer.count);
  }
  // The next writer carries on from whatever the last kill left.
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, kTestKey, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  EXPECT_EQ(SetDwordValue(key, u"after", 1), ERROR_SUCCESS);
  RegCloseKey(key);
  ExpectAFreshProcessReads(written.front().prefix, written.front().count);
}

TEST_F(RegistryLoadTest, AReaderSeesWhatAnotherProcessAddsToAHiveItHasRead) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kTestKey, 0, KEY_ALL_ACCESS, &key, nullptr), ERROR_SUCCESS);
  DWORD number = 0;
  EXPECT_EQ(QueryDwordValue(key, u"other-0", &number), ERROR_FILE_NOT_FOUND);
  for (const int count : {1, 40}) {
    const ProgramResult writer = RunProgram({PeerProgram(), "other-", std::to_string(count)});
    ASSERT_EQ(writer.exitCode, 0) << writer.output;
    for (int i = 0; i < count; ++i) {
      number = 0xFFFF;
      EXPECT_EQ(QueryDwordValue(key, u"other-" + text::Utf8ToUtf16(std::to_string(i)), &number), ERROR_SUCCESS) << i;
      EXPECT_EQ(number, static_cast<DWORD>(i));
    }
  }
  RegCloseKey(key);
}

TEST_F(RegistryLoadTest, ATornLastRecordIsIgnoredAndTheNextWriteLeavesItOut) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kTestKey, 0, KEY_ALL_ACCESS, &key, nullptr), ERROR_SUCCESS);
  ASSERT_EQ(SetDwordValue(key, u"t-0", 0), ERROR_SUCCESS);
  ASSERT_EQ(SetDwordValue(key, u"t-1", 1), ERROR_SUCCESS);
  // What a writer killed inside its write leaves: a record without its last end of line, here
  // longer than the record written next.
  std::ofstream(UserHive(), std::ios::app | std::ios::binary)
      << "[Software\\Korvo\\RegistryTest]\nt-1=hex(3):" << std::string(200, '7');

  DWORD number = 0;
  EXPECT_EQ(QueryDwordValue(key, u"t-1", &number), ERROR_SUCCESS);
  EXPECT_EQ(number, 1u);
  ExpectAFreshProcessReads("t-", 2);

  // The next write leaves nothing of it behind for a reader to see change under it.
  ASSERT_EQ(SetDwordValue(key, u"t-2", 2), ERROR_SUCCESS);
  RegCloseKey(key);
  const std::string text = ReadFileText(UserHive());
  EXPECT_EQ(text.find("777"), std::string::npos) << text;
  EXPECT_EQ(text.back(), '\n');
  ExpectAFreshProcessReads("t-", 3);
}

TEST_F(RegistryLoadTest, ChangesAreAppendedAndAHiveOfRewrittenValuesStaysSmall) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kTestKey, 0, KEY_ALL_ACCESS, &key, nullptr), ERROR_SUCCESS);
  ASSERT_EQ(SetDwordValue(key, u"Counter", 0), ERROR_SUCCESS);
  struct stat first {};
  ASSERT_EQ(::stat(UserHive().c_str(), &first), 0);
  ASSERT_EQ(SetDwordValue(key, u"Counter", 1), ERROR_SUCCESS);
  struct stat second {};
  ASSERT_EQ(::stat(UserHive().c_str(), &second), 0);
  EXPECT_EQ(second.st_ino, first.st_ino) << "a change rewrote the file instead of adding to it";
  EXPECT_GT(second.st_size, first.st_size);

  // One value written again and again: the records it leaves are dropped by a rewrite now and then.
  constexpr DWORD kWrites = 20000;
  for (DWORD i = 2; i <= kWrites; ++i) {
    ASSERT_EQ(SetDwordValue(key, u"Counter", i), ERROR_SUCCESS);
  }
  struct stat last {};
  ASSERT_EQ(::stat(UserHive().c_str(), &last), 0);
  EXPECT_LT(last.st_size, 256 * 1024) << "every record was kept";
  RegCloseKey(key);
  const std::optional<Hive> hive = Hive::Parse(ReadFileText(UserHive()));
  ASSERT_TRUE(hive);
  const HiveKey* stored = hive->FindKey(kTestKey);
  ASSERT_NE(stored, nullptr);
  ASSERT_NE(stored->FindValue(u"Counter"), nullptr);
  EXPECT_EQ(stored->FindValue(u"Counter")->data,
            (std::vector<BYTE>{static_cast<BYTE>(kWrites), static_cast<BYTE>(kWrites >> 8), 0, 0}));
}

}  // namespace
}  // namespace platform::registry
