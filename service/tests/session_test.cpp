// The running service: its status sequence, its control handler, and what session events do.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "CVarnholtsvc.h"
#include "Mendrake/Parvell.h"
#include "platform/kernel_object.h"
#include "platform/service/service.h"
#include "platform/service/sessions.h"
#include "platform/sync/wait.h"
#include "service_fixture.h"

namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace Korvo::Ostrand::Varnholtapp;
namespace svc = platform::service;

constexpr int kWaitMs = 30000;
// An exit status keeps only its low 8 bits, so a program returning -1 is seen as 255.
constexpr int kExitFailure = 255;

// Goes by the effective user, and gives an empty name when that user has no passwd entry.
std::string CurrentUser() {
  const passwd* user = getpwuid(geteuid());
  return user != nullptr ? user->pw_name : "";
}

// Adds to the base fixture a marker variable, a folder for the application's records and helpers
// to start and query the service. Tests see the service from outside, through its status, its log
// and the records.
class VarnholtsvcRunning : public varnholtsvc_testing::ServiceFixture {
 protected:
  void SetUp() override {
    // Set in the service's environment, never in the user's the application gets.
    marker_.emplace("VARNHOLTSVC_TEST_MARKER", "service-only");
    // The marker must be set before this call starts the manager, so that processes started from
    // there can inherit it; the launch test then checks that the application did not get it.
    ServiceFixture::SetUp();
    recordFolder_ = root_->path() / "varnholtapp";
    // The folder has to exist before a test builds a RecordWatch on it, as inotify can only watch
    // an existing path.
    std::filesystem::create_directories(recordFolder_);
    // The application may run as another user: it must reach the root and write its record.
    chmod(root_->path().c_str(), 0755);
    // Set explicitly because the umask trims the mode create_directories asks for.
    chmod(recordFolder_.c_str(), 0777);
  }
  void TearDown() override {
    // The manager is stopped before the marker's old value comes back, the reverse of SetUp.
    ServiceFixture::TearDown();
    marker_.reset();
  }

  // Started from this process, so that only the service writes the service's debug log (a
  // program empties its log when it first writes to it).
  void InstallAndStart() {
    ASSERT_EQ(RunService({"-install"}).exitCode, 0);
    ASSERT_TRUE(Parvell::LoadConfig(nullptr));
    ASSERT_TRUE(CVarnholtsvc::CreateAndStart(CVarnholtsvc::kExplicit));
    // Drops only this process's instance; the started service lives in a process of its own.
    CVarnholtsvc::DeleteInstance();
  }

  // Opens fresh handles for each call, with no more than connect and query rights. A failed query
  // is recorded without ending the test, and status starts zeroed.
  SERVICE_STATUS QueryStatus() {
    SC_HANDLE manager = svc::OpenSCManager(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service = svc::OpenService(manager, u"Varnholtsvc", SERVICE_QUERY_STATUS);
    SERVICE_STATUS status{};
    EXPECT_TRUE(svc::QueryServiceStatus(service, &status));
    svc::CloseServiceHandle(service);
    svc::CloseServiceHandle(manager);
    return status;
  }

  std::optional<korvo::testing::ScopedEnv> marker_;
  std::filesystem::path recordFolder_;
};

// The settled states are read through the status calls. The pending ones pass too quickly to be
// queried reliably, so they are looked for in the service's log.
TEST_F(VarnholtsvcRunning, ReportsStartPendingThenRunningThenStopPendingThenStopped) {
  InstallAndStart();
  SERVICE_STATUS status = QueryStatus();
  EXPECT_EQ(status.dwCurrentState, SERVICE_RUNNING);
  // 133 is 128 + 4 + 1: session changes, shutdown and stop are accepted, while pause and continue
  // (2) is not.
  EXPECT_EQ(status.dwControlsAccepted, 133u);
  EXPECT_EQ(status.dwCheckPoint, 0u);

  SC_HANDLE manager = svc::OpenSCManager(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE service = svc::OpenService(manager, u"Varnholtsvc", SERVICE_STOP | SERVICE_QUERY_STATUS);
  ASSERT_TRUE(svc::ControlService(service, SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);  // the handler stops before it returns
  // A second stop must be refused. The error is read straight after, before the closing calls
  // could replace it.
  EXPECT_FALSE(svc::ControlService(service, SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(platform::error::GetLastError(), ERROR_SERVICE_NOT_ACTIVE);
  svc::CloseServiceHandle(service);
  svc::CloseServiceHandle(manager);

  // Only the service process writes this log, so its lines are in order.
  const std::string log = ServiceLog();
  // State 2 is start pending, 4 running, 3 stop pending and 1 stopped; control code 1 is the stop
  // request. No logon has been announced, so the check for a user returns false.
  const std::string sequence[] = {"Current State: 2, Checkpoint: 1", "IsAnyUserLoggedOn() returned false",
                                  "Current State: 4, Checkpoint: 0", "Control Code: 1, Event Type: 0",
                                  "Current State: 3, Checkpoint: 2", "Current State: 1, Checkpoint: 0"};
  // Each search begins where the last match ended, so the lines must appear in this order, though
  // others may lie between them. A line found only earlier in the log counts as missing.
  std::size_t at = 0;
  for (const std::string& line : sequence) {
    const std::size_t found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << " missing after offset " << at << " in:\n" << log;
    at = found + line.size();
  }
}

// Also shows that the verb is taken with a slash in capitals as well as with a dash in lower case.
TEST_F(VarnholtsvcRunning, StartVerbThenRemoveStopsTheRunningServiceFirst) {
  ASSERT_EQ(RunService({"-install"}).exitCode, 0);
  ASSERT_EQ(RunService({"/START"}).exitCode, 0);
  EXPECT_EQ(QueryStatus().dwCurrentState, SERVICE_RUNNING);
  EXPECT_EQ(RunService({"-start"}).exitCode, kExitFailure);  // already running
  const auto removed = RunService({"-remove"});
  EXPECT_EQ(removed.exitCode, 0);
  // The whole output is compared, standard error included, so one extra message fails the test.
  EXPECT_EQ(removed.output, "Stopping Varnholtsvc \nVarnholtsvc is stopped.\nVarnholtsvc is removed.\n");
  SC_HANDLE manager = svc::OpenSCManager(nullptr, nullptr, SC_MANAGER_CONNECT);
  // Once removed, the service cannot even be opened, which tells removal from a mere stop.
  EXPECT_EQ(svc::OpenService(manager, u"Varnholtsvc", SERVICE_QUERY_STATUS), nullptr);
  EXPECT_EQ(platform::error::GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
  svc::CloseServiceHandle(manager);
}

// Calls the handler directly in the test process, with no manager behind it. The cases share one
// instance and run in order, so stop and shutdown, which change its state, come last.
TEST_F(VarnholtsvcRunning, ControlHandlerAnswers) {
  ASSERT_TRUE(Parvell::LoadConfig(nullptr));
  EXPECT_EQ(CVarnholtsvc::ServiceCtrlHandler(SERVICE_CONTROL_STOP, 0, nullptr, nullptr), 232u);  // no instance
  ASSERT_TRUE(CVarnholtsvc::CreateInstance());
  struct Case {
    DWORD control;
    DWORD eventType;
    DWORD expected;
  };
  // Session events find no user at the console here: the launch fails and is only logged.
  const Case cases[] = {
      {SERVICE_CONTROL_INTERROGATE, 0, 0},
      {SERVICE_CONTROL_PAUSE, 0, 120},
      {SERVICE_CONTROL_CONTINUE, 0, 120},
      {SERVICE_CONTROL_SESSIONCHANGE, WTS_CONSOLE_CONNECT, 120},
      {SERVICE_CONTROL_SESSIONCHANGE, WTS_CONSOLE_DISCONNECT, 120},
      {SERVICE_CONTROL_SESSIONCHANGE, WTS_REMOTE_CONNECT, 120},
      {SERVICE_CONTROL_SESSIONCHANGE, WTS_SESSION_LOGON, 120},
      {SERVICE_CONTROL_SESSIONCHANGE, WTS_SESSION_LOGOFF, 120},
      {SERVICE_CONTROL_SESSIONCHANGE, WTS_SESSION_LOCK, 120},
      {200, 0, 120},
      {SERVICE_CONTROL_STOP, 0, 0},
      {SERVICE_CONTROL_SHUTDOWN, 0, 0},
  };
  // Interrogate, stop and shutdown answer 0. Session events answer 120, just as pause and the
  // unknown control 200 do, so the return value does not tell whether an event was acted on.
  for (const Case& c : cases) {
    EXPECT_EQ(CVarnholtsvc::ServiceCtrlHandler(c.control, c.eventType, nullptr, nullptr), c.expected)
        << "control " << c.control << ", event " << c.eventType;
  }
  // Outside the manager the stop-pending report fails, and a failed report ends the sequence.
  EXPECT_EQ(CVarnholtsvc::m_Instance->Status().dwCurrentState, SERVICE_STOP_PENDING);
  // The instance is static, so it would otherwise outlive this test.
  CVarnholtsvc::DeleteInstance();
}

// Keeps the record's environment lines, in order, without their four-character prefix:
// "env=USER=nobody" becomes "USER=nobody". Other lines are dropped.
std::vector<std::string> EnvironmentOf(const std::vector<std::string>& record) {
  std::vector<std::string> variables;
  for (const std::string& line : record) {
    if (line.starts_with("env=")) {
      variables.push_back(line.substr(4));
    }
  }
  return variables;
}

// The label becomes the end of the test's name, so it must be unique and hold only letters, digits
// or underscores.
struct LaunchCase {
  const char* label;
  DWORD eventType;
  bool asNobody;
};

class VarnholtsvcLaunch : public VarnholtsvcRunning, public ::testing::WithParamInterface<LaunchCase> {};

// Announces a session event for a user and judges the launch by the record the application leaves:
// its arguments, user, program path and environment.
TEST_P(VarnholtsvcLaunch, StartsTheApplicationHiddenFromItsFolderAsTheSessionUser) {
  const LaunchCase& param = GetParam();
  // Checked before anything is installed or started, so a skipped case leaves no service behind.
  if (param.asNobody && geteuid() != 0) {
    GTEST_SKIP() << "switching to another user needs root";
  }
  const std::string user = param.asNobody ? "nobody" : CurrentUser();
  const passwd* entry = getpwnam(user.c_str());
  ASSERT_NE(entry, nullptr);
  // getpwnam returns storage that a later lookup may overwrite, so the home folder and uid are
  // copied out at once.
  const std::string home = entry->pw_dir;
  const uid_t uid = entry->pw_uid;
  InstallAndStart();

  // Must come before the notification, or a quick application could move its record in unseen.
  varnholtsvc_testing::RecordWatch watch(recordFolder_);
  ASSERT_TRUE(svc::NotifySessionChange(param.eventType, 1, user));
  const std::vector<std::string> record = watch.Next(kWaitMs);
  ASSERT_FALSE(record.empty()) << "the application left no record";
  EXPECT_THAT(record, Contains("arg=--hide"));
  // Contains would accept further arguments; the count proves that --hide is the only one.
  EXPECT_EQ(std::count_if(record.begin(), record.end(), [](const std::string& l) { return l.starts_with("arg="); }),
            1);
  EXPECT_THAT(record, Contains("user=" + user));
  EXPECT_THAT(record, Contains("uid=" + std::to_string(uid)));
  EXPECT_THAT(record, Contains("program=" + (BinFolder() / "Varnholtapp").string()));
  const std::vector<std::string> environment = EnvironmentOf(record);
  EXPECT_THAT(environment, Contains("HOME=" + home));
  EXPECT_THAT(environment, Contains("USER=" + user));
  EXPECT_THAT(environment, Contains("KORVO_ROOT=" + root_->path().string()));
  EXPECT_THAT(environment, Not(Contains("VARNHOLTSVC_TEST_MARKER=service-only")));
  // The logged command line quotes the path and adds .exe, while the record's program path has no
  // extension.
  EXPECT_THAT(ServiceLog(), HasSubstr("Varnholtapp command-line: \"" + (BinFolder() / "Varnholtapp").string() +
                                      ".exe\" --hide"));
}

INSTANTIATE_TEST_SUITE_P(Events, VarnholtsvcLaunch,
                         ::testing::Values(LaunchCase{"Logon", WTS_SESSION_LOGON, false},
                                           LaunchCase{"ConsoleConnect", WTS_CONSOLE_CONNECT, false},
                                           LaunchCase{"LogonAsNobody", WTS_SESSION_LOGON, true}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(VarnholtsvcRunning, StartingWithAUserLoggedOnLaunchesTheApplication) {
  // Announced before the service exists, so the service has to find the user by its own check at
  // start, not through an event.
  ASSERT_TRUE(svc::NotifySessionChange(WTS_SESSION_LOGON, 1, CurrentUser()));  // no service to tell yet
  // The launch can happen while the service starts, so the watch is set up before InstallAndStart.
  varnholtsvc_testing::RecordWatch watch(recordFolder_);
  InstallAndStart();
  const std::vector<std::string> record = watch.Next(kWaitMs);
  ASSERT_FALSE(record.empty());
  EXPECT_THAT(record, Contains("arg=--hide"));
  EXPECT_THAT(record, Contains("user=" + CurrentUser()));
}

class VarnholtsvcLeave : public VarnholtsvcRunning, public ::testing::WithParamInterface<DWORD> {};

// Logs a user on first, then starts the service and announces that the user left, once by logoff
// and once by console disconnect.
TEST_P(VarnholtsvcLeave, SetsTheFirmwareEventSeenByAnotherProcess) {
  ASSERT_TRUE(svc::NotifySessionChange(WTS_SESSION_LOGON, 1, CurrentUser()));
  InstallAndStart();
  // This process waits on the event the service (another process) sets.
  HANDLE firmwareEvent = Parvell::GetFirmwareEvent();
  ASSERT_NE(firmwareEvent, nullptr);
  // The event handle is already held here, so the wait below is on an object opened before the
  // service is told to set it.
  ASSERT_TRUE(svc::NotifySessionChange(GetParam(), 1, ""));
  // The wait is bounded: a service that does not set the event fails the test instead of hanging
  // it.
  EXPECT_EQ(platform::sync::WaitForSingleObject(firmwareEvent, kWaitMs), WAIT_OBJECT_0);
  platform::CloseHandle(firmwareEvent);
  EXPECT_THAT(ServiceLog(), HasSubstr("after SetEvent - ret = TRUE"));
}

INSTANTIATE_TEST_SUITE_P(Events, VarnholtsvcLeave, ::testing::Values(WTS_SESSION_LOGOFF, WTS_CONSOLE_DISCONNECT));

}  // namespace
