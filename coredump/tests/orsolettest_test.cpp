#include <gtest/gtest.h>

#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "coredump/src/orsolettest_app.h"
#include "platform/fs/paths.h"
#include "testing/peer_process.h"
#include "testing/stand_in_root.h"

namespace orsolettest {
namespace {

using korvo::testing::ScopedEnv;
using korvo::testing::ScopedTempRoot;

// A file that cannot be opened reads as empty text, which lets a test expect an empty journal when
// nothing was called.
std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class OrsolettestTest : public ::testing::Test {
 protected:
  int Run(std::vector<std::string> arguments, const std::string& library = kLibraryName) {
    // Adds the program name as argv[0], so a single test argument makes the two entries for which
    // the driver takes a folder.
    arguments.insert(arguments.begin(), "Orsolettest");
    return RunOrsolettest(arguments, library, out_, err_);
  }
  std::string Journal() const { return ReadAll(journal_); }

  // The declaration order matters: the journal path is built from the root, and the variable from
  // the journal path.
  ScopedTempRoot root_;
  std::filesystem::path journal_ = root_.path() / "orsolet.journal";
  ScopedEnv journalVariable_{"ORSOLET_JOURNAL", journal_.c_str()};
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(OrsolettestTest, EnablesCollectionThenRunsTheMonitor) {
  EXPECT_EQ(Run({"C:\\logs\\modem"}), kExitSuccess);
  // The monitor entry point appears twice, first as the driver's check and then as the actual run.
  EXPECT_EQ(Journal(),
            "ControlCoredump 1 C:\\logs\\modem\n"
            "InstallDeviceMonitor 0 call 1\n"
            "InstallDeviceMonitor 0 call 2\n");
  EXPECT_EQ(out_.str(),
            "argc: 2\nargv: Orsolettest \nargv: C:\\logs\\modem \ncoredump_path: C:\\logs\\modem\n"
            "calling DLL entry function Start\ncalling DLL entry function Exit\n");
  EXPECT_EQ(err_.str(), "");
}

TEST_F(OrsolettestTest, FolderIsUsedOnlyWhenItIsTheSingleArgument) {
  EXPECT_EQ(Run({"one", "two"}), kExitSuccess);
  // With three entries the folder is empty, so the journal line ends right after the blank that
  // follows the 1.
  EXPECT_EQ(Journal().substr(0, Journal().find('\n')), "ControlCoredump 1 ");
}

// `variable` is set to "0" to make one entry point refuse; the other two fields are the journal
// and error text expected then.
struct RefusalCase {
  const char* variable;
  const char* journal;
  const char* error;
};

TEST_F(OrsolettestTest, RefusalsStopWithOneMessageEach) {
  const RefusalCase cases[] = {
      {"ORSOLET_CONTROL_RESULT", "ControlCoredump 1 dumps\n",
       "Orsolettest: ControlCoredump refused to collect core dumps into \"dumps\"\n"},
      {"ORSOLET_INSTALL_RESULT", "ControlCoredump 1 dumps\nInstallDeviceMonitor 0 call 1\n",
       "Orsolettest: InstallDeviceMonitor refused to install the device monitor\n"},
  };
  for (const RefusalCase& c : cases) {
    // The journal and streams outlive one round of the loop, so they are emptied before the next
    // case.
    std::filesystem::remove(journal_);
    out_.str("");
    err_.str("");
    ScopedEnv refuse(c.variable, "0");
    // A fresh copy of the library, so its call count starts again.
    const auto copy = root_.path() / (std::string("libOrsolet") + c.variable + ".so");
    std::filesystem::copy_file(platform::fs::ProgramFolder() / "libOrsolet.so", copy);
    EXPECT_EQ(Run({"dumps"}, copy.string()), kExitRefused) << c.variable;
    EXPECT_EQ(Journal(), c.journal) << c.variable;
    EXPECT_EQ(err_.str(), c.error) << c.variable;
    // This line on `out` is the same for both refusals; the text on `err` tells them apart.
    EXPECT_NE(out_.str().find("Cannot get function point InstallDeviceMonitor from"), std::string::npos);
  }
}

TEST_F(OrsolettestTest, MissingEntryPointOrLibraryFails) {
  const auto withoutMonitor = platform::fs::ProgramFolder() / "libOrsoletNoMonitor.so";
  EXPECT_EQ(Run({"dumps"}, withoutMonitor.string()), kExitNoEntryPoint);
  EXPECT_EQ(Journal(), "");  // nothing is called when an entry point is missing
  EXPECT_EQ(err_.str(), "Orsolettest: the library has no entry point InstallDeviceMonitor\n");

  err_.str("");
  out_.str("");
  EXPECT_EQ(Run({"dumps"}, "NoSuchOrsolet.dll"), kExitNoLibrary);
  // The driver returns before it prints its arguments, hence no argv line.
  EXPECT_EQ(out_.str(), "argc: 2\nCannot load NoSuchOrsolet.dll\n");
  EXPECT_EQ(err_.str(), "Orsolettest: cannot load NoSuchOrsolet.dll\n");
}

// The desktop tool ends the driver with a forced kill while the monitor runs.
TEST_F(OrsolettestTest, BlockingMonitorRunsUntilKilled) {
  const auto fifo = root_.path() / "journal.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Holding the write side as well keeps read waiting for data instead of reporting the end of the
  // file when no other writer is open.
  const int reader = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);  // read-write: never blocks opening
  ASSERT_GE(reader, 0);
  // Both variables are set before the driver starts, so that it inherits them; this one replaces
  // the fixture's journal for the rest of the test.
  ScopedEnv journal("ORSOLET_JOURNAL", fifo.c_str());
  ScopedEnv mode("ORSOLET_MONITOR", "block");
  korvo::testing::PeerProcess driver(platform::fs::ProgramFolder() / "Orsolettest", {"dumps"});
  ASSERT_TRUE(driver.started()) << driver.program() << ": " << std::strerror(driver.startError());

  std::string seen;
  char buffer[256];
  // A read may return part of the journal or several lines at once, so the text is collected until
  // the last expected line is there.
  while (seen.find("monitor running\n") == std::string::npos) {
    const ssize_t got = ::read(reader, buffer, sizeof buffer);  // each journal line is an event
    ASSERT_GT(got, 0);
    seen.append(buffer, static_cast<std::size_t>(got));
  }
  EXPECT_EQ(seen, "ControlCoredump 1 dumps\nInstallDeviceMonitor 0 call 1\nInstallDeviceMonitor 0 call 2\nmonitor running\n");
  // Zeroed so that si_pid is 0 unless waitid reports an ended process.
  siginfo_t ended{};
  // WNOWAIT: looked at, not reaped, so the peer object still owns the process.
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(driver.pid()), &ended, WEXITED | WNOHANG | WNOWAIT), 0);
  EXPECT_EQ(ended.si_pid, 0);  // still running the monitor
  driver.Kill(SIGKILL);
  const int status = driver.WaitStatus();
  // Death by this signal shows that the driver had not returned from the monitor on its own.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "wait status " << status;
  ::close(reader);
}

}  // namespace
}  // namespace orsolettest
