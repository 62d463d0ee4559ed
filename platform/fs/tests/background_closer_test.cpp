/*
 * Checks that open files handed to a background thread are finished and closed there, with the
 * closer's own finish function or one the test supplies. The tests hand over real files in a
 * temporary folder, wait with Drain or the destructor, then look at what was recorded or at how
 * many descriptors below the folder are still open. Since finishing runs on another thread,
 * recorded results are read only after such a wait.
 */
#include "platform/fs/background_closer.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs/file.h"
#include "platform/kernel_object.h"
#include "testing/stand_in_root.h"

namespace platform::fs {
namespace {

namespace stdfs = std::filesystem;

// What a finish function was given, in order.
struct Finished {
  std::mutex mutex;
  std::vector<HANDLE> files;
  std::vector<bool> flushes;

  // Finishes a file after `disk` returns (a disk taking its time): records it, then closes it.
  BackgroundCloser::Finish After(std::function<void()> disk) {
    // The returned function keeps `this`, so a Finished must outlive the closer that uses it. The
    // tests declare it before the closer, and it is therefore destroyed after it.
    return [this, disk = std::move(disk)](HANDLE file, bool flush) {
      disk();
      {
        std::lock_guard lock(mutex);
        files.push_back(file);
        flushes.push_back(flush);
      }
      CloseHandle(file);
    };
  }
};

class BackgroundCloserTest : public ::testing::Test {
 protected:
  HANDLE NewFile(const std::string& name) {
    return CreateFile((folder_.path() / name).string(), GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS, 0);
  }

  korvo::testing::ScopedTempFolder folder_;
};

TEST_F(BackgroundCloserTest, DrainAndTheDestructorReturnOnceEveryFileIsClosed) {
  for (const bool byDestructor : {false, true}) {
    SCOPED_TRACE(byDestructor ? "destructor" : "Drain");
    {
      // Each round has its own closer, and the end of this block runs its destructor. In the
      // destructor round that is the only wait before the checks below.
      BackgroundCloser closer;
      for (const char* name : {"a.log", "b.log"}) {
        const HANDLE file = NewFile(name);
        ASSERT_NE(file, nullptr);
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(file, "line\r\n", 6, &written));
        ASSERT_TRUE(closer.HandOver(file, true));
      }
      if (!byDestructor) {
        closer.Drain();
        EXPECT_EQ(korvo::testing::OpenDescriptorsBelow(folder_.path()), 0);
      }
    }
    EXPECT_EQ(korvo::testing::OpenDescriptorsBelow(folder_.path()), 0);
    EXPECT_EQ(stdfs::file_size(folder_.path() / "b.log"), 6u);
  }
}

TEST_F(BackgroundCloserTest, DrainWaitsForASlowDisk) {
  Finished finished;
  BackgroundCloser closer(4, finished.After([] { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }));
  const HANDLE first = NewFile("a.log");
  const HANDLE second = NewFile("b.log");
  ASSERT_TRUE(closer.HandOver(first, true));
  ASSERT_TRUE(closer.HandOver(second, false));
  closer.Drain();
  EXPECT_EQ(finished.files, (std::vector<HANDLE>{first, second}));
  EXPECT_EQ(finished.flushes, (std::vector<bool>{true, false}));
}

TEST_F(BackgroundCloserTest, PastItsCapacityTheCallerKeepsTheFile) {
  // Holds the closer's thread inside the finish of the first file until set_value, so the second
  // hand-over meets a full closer of capacity 1. A Drain before set_value would wait forever.
  std::promise<void> diskFree;
  const std::shared_future<void> gate = diskFree.get_future().share();
  Finished finished;
  BackgroundCloser closer(1, finished.After([gate] { gate.wait(); }));
  const HANDLE first = NewFile("a.log");
  const HANDLE second = NewFile("b.log");
  ASSERT_TRUE(closer.HandOver(first, true));
  // The first file counts until it is closed, also while the thread is busy with it.
  EXPECT_FALSE(closer.HandOver(second, true));
  EXPECT_FALSE(closer.HandOver(nullptr, true));
  diskFree.set_value();
  closer.Drain();
  EXPECT_TRUE(closer.HandOver(second, true));
  closer.Drain();
  EXPECT_EQ(finished.files, (std::vector<HANDLE>{first, second}));
}

TEST_F(BackgroundCloserTest, AForkedChildClosesItsFilesItself) {
  auto closer = std::make_unique<BackgroundCloser>();
  ASSERT_TRUE(closer->HandOver(NewFile("parent.log"), true));  // the thread runs in the parent
  // fork copies only the calling thread: the child gets the closer's state but not its thread.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const HANDLE file = NewFile("child.log");
    const bool refused = !closer->HandOver(file, true);
    // Neither may wait for a thread the child does not have.
    closer->Drain();
    closer.reset();
    CloseHandle(file);
    // _exit ends the child without running the parent's exit handlers a second time; the status
    // carries the result back.
    _exit(refused ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  closer.reset();
  EXPECT_EQ(korvo::testing::OpenDescriptorsBelow(folder_.path()), 0);
}

}  // namespace
}  // namespace platform::fs
