// The files the desktop tool writes and reads back in its working folder, which may be shared
// with other users (as /tmp is): what another user made first under each name (their own file,
// a FIFO, a link to one of ours, a link to a missing name) is neither written, nor read as
// commands or results, and never holds the tool.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include "modem_gui/src/capture/batch_file.h"
#include "modem_gui/src/shell/button_history.h"
#include "modem_gui/src/tools/dobrisk_log.h"
#include "platform/fs/tests/other_user.h"
#include "platform/fs/tests/planted_entry.h"
#include "testing/peer_process.h"
#include "testing/stand_in_root.h"

namespace quorvane {
namespace {

namespace stdfs = std::filesystem;
using platform::fs::testing::Planted;

std::string ContentOf(const stdfs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Runs `body` in a child process and answers its exit code; nothing when it still runs after
// `patience` (it is then killed): a call held by a FIFO fails the test instead of hanging it.
std::optional<int> ExitCodeWithin(const std::function<int()>& body, std::chrono::milliseconds patience) {
  const pid_t child = ::fork();
  if (child < 0) return std::nullopt;
  if (child == 0) ::_exit(body());
  const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
  pollfd ended{pidFd, POLLIN, 0};
  const bool done = pidFd >= 0 && ::poll(&ended, 1, static_cast<int>(patience.count())) == 1;
  if (pidFd >= 0) ::close(pidFd);
  if (!done) ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!done || !WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

std::chrono::system_clock::time_point Epoch() { return std::chrono::system_clock::from_time_t(0); }

struct WrittenName {
  const char* name;
  // Writes it in the folder as the tool does: 0 when the tool took the write as done.
  std::function<int(const stdfs::path& file)> write;
};

TEST(WorkingFolderFiles, WhatAnotherUserMadeFirstIsNeitherWrittenNorWaitedOn) {
  if (const std::string why = platform::fs::testing::OtherUserUnavailable(); !why.empty()) GTEST_SKIP() << why;
  const auto batch = [](const stdfs::path& file) { return WriteBatchFile(file.u16string(), {u"logman stop x"}) ? 0 : 1; };
  const WrittenName names[] = {
      {"OSLogStart.bat", batch},
      {"OSLogStop.bat", batch},
      {"btnHistoryLog.txt",
       [](const stdfs::path& file) {
         ButtonHistory history(file, Epoch);
         history.WriteLine("Press START button");
         return 0;
       }},
  };
  for (const WrittenName& written : names) {
    for (const Planted what : platform::fs::testing::kEveryPlant) {
      SCOPED_TRACE(std::string(written.name) + " as " + platform::fs::testing::PlantedText(what));
      const korvo::testing::ScopedTempFolder folder("korvo-gui-files-");
      stdfs::path shared;
      if (const std::string why = platform::fs::testing::MakeSharedFolder(folder.path(), &shared); !why.empty()) {
        GTEST_SKIP() << why;
      }
      const stdfs::path ours = folder.path() / "ours.txt";
      std::ofstream(ours) << "keep\n";
      ASSERT_TRUE(platform::fs::testing::PlantAsOtherUser(shared, written.name, what, ours));
      const stdfs::path file = shared / written.name;
      const std::optional<int> wrote = ExitCodeWithin([&] { return written.write(file); }, korvo::testing::kPeerPatience);
      ASSERT_TRUE(wrote) << "the tool was held";
      if (stdfs::path(written.name).extension() == ".bat") {
        EXPECT_EQ(*wrote, 1) << "the batch was taken as written";
      }
      EXPECT_EQ(ContentOf(ours), "keep\n");
      EXPECT_FALSE(stdfs::exists(ours.string() + ".new"));
      if (what == Planted::kFile) {
        EXPECT_EQ(ContentOf(file), platform::fs::testing::kPlantedContent);
      }
    }
  }
}

// log.txt of the AT tool, read back for its "< OK": one another user made, linked or turned into
// a FIFO is no answer of the modem's.
TEST(WorkingFolderFiles, AnAtToolLogAnotherUserMadeIsNotReadAsTheModemsAnswer) {
  if (const std::string why = platform::fs::testing::OtherUserUnavailable(); !why.empty()) GTEST_SKIP() << why;
  for (const Planted what : platform::fs::testing::kEveryPlant) {
    SCOPED_TRACE(platform::fs::testing::PlantedText(what));
    const korvo::testing::ScopedTempFolder folder("korvo-gui-files-");
    stdfs::path shared;
    if (const std::string why = platform::fs::testing::MakeSharedFolder(folder.path(), &shared); !why.empty()) {
      GTEST_SKIP() << why;
    }
    const stdfs::path ours = folder.path() / "ours.txt";
    std::ofstream(ours) << "AT\n< OK\n";
    ASSERT_TRUE(platform::fs::testing::PlantAsOtherUser(shared, "log.txt", what, ours, "AT\n< OK\n"));
    const std::optional<int> read = ExitCodeWithin(
        [&] {
          std::string log;
          return ReadDobriskLog(shared.u16string(), &log) ? 0 : 1;
        },
        korvo::testing::kPeerPatience);
    ASSERT_TRUE(read) << "the tool was held";
    EXPECT_EQ(*read, 1) << "the log was read";
  }
  // The tool's own log is read.
  const korvo::testing::ScopedTempFolder folder("korvo-gui-files-");
  std::ofstream(folder.path() / "log.txt") << "AT\n< OK\n";
  std::string log;
  ASSERT_TRUE(ReadDobriskLog(folder.path().u16string(), &log));
  EXPECT_TRUE(LogHoldsOk(log));
}

}  // namespace
}  // namespace quorvane
