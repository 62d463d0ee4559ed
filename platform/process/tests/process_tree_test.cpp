// Ending a started program with every program below it: asked first, then by force; a tree that
// keeps starting programs leaves none behind; a program that has ended is left alone.
#include "platform/process/process_tree.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/liveness.h"
#include "platform/sync/wait.h"

namespace platform::process {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kMarkName = "KORVO_TREE_TEST_MARK";

// The running processes of this user that carry the test's mark in their environment, wherever
// they now hang in the process tree.
std::vector<pid_t> MarkedProcesses(const std::string& mark) {
  const std::string wanted = std::string(kMarkName) + "=" + mark;
  std::vector<pid_t> found;
  std::error_code ignored;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc", ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    std::ifstream environment(entry.path() / "environ", std::ios::binary);
    bool marked = false;
    for (std::string variable; !marked && std::getline(environment, variable, '\0');) marked = variable == wanted;
    if (marked && IsProcessAlive(pid, 0)) found.push_back(pid);
  }
  return found;
}

// Generous for a loaded machine: the shell starts its programs in its own time.
bool WaitUntil(const std::function<bool()>& done) {
  const auto limit = Clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (Clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class ProcessTreeTest : public ::testing::Test {
 protected:
  // A shell running `script`, the test's mark in its environment and so in all it starts.
  std::unique_ptr<Process> StartShell(const std::string& script) {
    SpawnRequest request;
    request.program = "/bin/sh";
    request.arguments = {"-c", script};
    request.environment = {{kMarkName, mark_}};
    return Spawn(request);
  }
  // Whatever of the test's own programs a failure left running.
  void TearDown() override {
    for (pid_t pid : MarkedProcesses(mark_)) kill(pid, SIGKILL);
  }
  int Marked() const { return static_cast<int>(MarkedProcesses(mark_).size()); }

  const std::string mark_ = std::to_string(getpid()) + "-" +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name();
};

TEST_F(ProcessTreeTest, EndsTheProgramAndEveryProgramBelowIt) {
  // The shell, a sleep of its own, and a second shell with two sleeps below it.
  auto program = StartShell("sleep 1000 & sh -c 'sleep 1000 & sleep 1000 & wait' & wait");
  ASSERT_NE(program, nullptr);
  const HeldProgram held(*program);
  ASSERT_TRUE(WaitUntil([&] { return Marked() == 5; })) << Marked();

  // Time enough to end on the request, however busy the machine: it is not waited out.
  TreeEndTimes times;
  times.grace = std::chrono::seconds(60);
  times.limit = std::chrono::seconds(120);
  EXPECT_TRUE(EndProcessTree(held, times).empty());
  EXPECT_TRUE(held.Ended());
  // Asked, and it ended on the request rather than by force.
  ASSERT_EQ(program->Wait(0), WAIT_OBJECT_0);
  EXPECT_EQ(program->ExitCode(), 128u + SIGTERM);
  EXPECT_TRUE(WaitUntil([&] { return Marked() == 0; })) << Marked();
}

// A program that answers the request by starting another program: held still again with what it
// started meanwhile, and ended by force.
TEST_F(ProcessTreeTest, AProgramThatStartsAnotherWhenAskedIsEndedByForceWithIt) {
  auto program = StartShell("trap 'sleep 1000 &' TERM; sleep 1000 & while :; do wait; done");
  ASSERT_NE(program, nullptr);
  const HeldProgram held(*program);
  ASSERT_TRUE(WaitUntil([&] { return Marked() == 2; })) << Marked();

  TreeEndTimes times;
  times.grace = std::chrono::milliseconds(1000);
  const auto started = Clock::now();
  EXPECT_TRUE(EndProcessTree(held, times).empty());
  EXPECT_TRUE(held.Ended());
  EXPECT_GE(Clock::now() - started, times.grace);
  ASSERT_EQ(program->Wait(0), WAIT_OBJECT_0);
  EXPECT_EQ(program->ExitCode(), 128u + SIGKILL);
  EXPECT_TRUE(WaitUntil([&] { return Marked() == 0; })) << Marked();
}

// A program that has ended is left alone, collected or not: what it left running is no longer
// below it, and once collected its id may belong to another process. Held by its descriptor, a
// program collected elsewhere still reads as ended.
TEST_F(ProcessTreeTest, AProgramThatHasEndedIsLeftAlone) {
  auto program = StartShell("sleep 1000 & exit 3");
  ASSERT_NE(program, nullptr);
  const HeldProgram held(*program);
  EXPECT_TRUE(held.WaitEnded(std::chrono::seconds(60)));
  ASSERT_TRUE(WaitUntil([&] { return Marked() == 1; })) << Marked();  // the sleep it left
  EXPECT_TRUE(EndProcessTree(held).empty());
  ASSERT_EQ(program->Wait(0), WAIT_OBJECT_0);
  EXPECT_EQ(program->ExitCode(), 3u);
  EXPECT_TRUE(EndProcessTree(held).empty());
  EXPECT_EQ(Marked(), 1);
}

}  // namespace
}  // namespace platform::process
