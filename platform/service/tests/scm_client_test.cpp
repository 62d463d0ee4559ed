// The client calls against the service database, the registry and the manager: their Win32
// errors, and what they do without a manager. The service side's refusal outside the manager.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/fs/paths.h"
#include "testing/ipc_namespace.h"
#include "testing/stand_in_root.h"
#include "platform/ipc/named_objects.h"
#include "platform/kernel_object.h"
#include "platform/registry/registry.h"
#include "platform/service/scm_paths.h"
#include "platform/service/service.h"
#include "platform/service/tests/manager_process.h"
#include "platform/sync/wait.h"
#include "platform/text/codec.h"

namespace platform::service {
namespace {

// Upper limit in milliseconds for one event wait. A wait ends as soon as its event is set, so only
// a failing run spends the whole time.
constexpr int kWaitMs = 30000;
// Ends in a backslash so that a service name can be appended directly, giving for example
// System\CurrentControlSet\Services\KeyTest.
constexpr char16_t kServicesKey[] = u"System\\CurrentControlSet\\Services\\";

// unique_ptr skips its deleter for a null pointer, so a refused open or create can be wrapped and
// compared with nullptr without a close.
struct ScCloser {
  void operator()(SC_HANDLE__* handle) const { CloseServiceHandle(handle); }
};
using UniqueSc = std::unique_ptr<SC_HANDLE__, ScCloser>;

class ScmTest : public ::testing::Test {
 protected:
  UniqueSc Manager(DWORD access = SC_MANAGER_ALL_ACCESS) {
    return UniqueSc(OpenSCManager(nullptr, nullptr, access));
  }
  UniqueSc Create(const char16_t* name, const std::u16string& commandLine, DWORD startType = SERVICE_DEMAND_START) {
    // The temporary manager handle lives until the end of this full expression, so it closes after
    // the call and before the caller sees the result. The service handle must therefore outlive
    // its manager handle, and a test reading the last error after a failed Create or Open relies
    // on that close leaving the error alone.
    return UniqueSc(CreateService(Manager().get(), name, nullptr, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                  startType, SERVICE_ERROR_NORMAL, commandLine.c_str(), nullptr, nullptr, nullptr,
                                  nullptr, nullptr));
  }
  UniqueSc Open(const char16_t* name, DWORD access) { return UniqueSc(OpenService(Manager().get(), name, access)); }

  // Members are destroyed in reverse order, so the namespace ends before the root does. A manager
  // held by a derived fixture is gone before either.
  korvo::testing::ScopedTempRoot root_;
  korvo::testing::ScopedIpcNamespace namespace_{"scm"};
};

// One call that must fail with `error`; `call` answers whether it succeeded.
struct Refusal {
  // Printed when a check fails, since all the cases of a table share the same two checks.
  const char* what;
  std::function<bool()> call;
  DWORD error;
};

void ExpectRefused(const std::vector<Refusal>& refusals) {
  for (const Refusal& refusal : refusals) {
    // Cleared before each call so that an error left by the case before cannot pass for this
    // one's. The checks below are EXPECT, so one wrong case does not hide those after it.
    error::SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(refusal.call()) << refusal.what;
    EXPECT_EQ(error::GetLastError(), refusal.error) << refusal.what;
  }
}

TEST_F(ScmTest, DatabaseAndAccessErrors) {
  ASSERT_NE(Create(u"Present", u"/bin/true"), nullptr);
  const UniqueSc manager = Manager();
  const UniqueSc connectOnly = Manager(SC_MANAGER_CONNECT);
  // Holds the status right alone, so starting, stopping, deleting and reading the configuration
  // through it must each be denied. The status query with a null result gets past the rights check
  // and fails on its argument instead.
  const UniqueSc queryOnly = Open(u"Present", SERVICE_QUERY_STATUS);
  ASSERT_NE(queryOnly, nullptr);
  // Takes the arguments that the cases vary, so that each case can spoil one of them and leave the
  // others acceptable. A create that wrongly succeeded would lose its handle here but leave the
  // service registered, which the lookup of "New" at the end of the test would find.
  const auto create = [&](SC_HANDLE on, const char16_t* name, const char16_t* path, DWORD type, DWORD start,
                          const char16_t* account) {
    UniqueSc created(CreateService(on, name, nullptr, SERVICE_ALL_ACCESS, type, start, SERVICE_ERROR_NORMAL, path,
                                   nullptr, nullptr, nullptr, account, nullptr));
    return created != nullptr;
  };
  const auto open = [&](const char16_t* name) {
    return UniqueSc(OpenService(manager.get(), name, SERVICE_ALL_ACCESS)) != nullptr;
  };
  // One character over the longest name allowed: 257 against 256.
  const std::u16string tooLong(257, u'n');
  SERVICE_STATUS status{};
  ExpectRefused({
      {"another machine", [] { return UniqueSc(OpenSCManager(u"\\\\other", nullptr, SC_MANAGER_CONNECT)) != nullptr; },
       ERROR_INVALID_NAME},
      {"another database", [] { return UniqueSc(OpenSCManager(nullptr, u"Old", SC_MANAGER_CONNECT)) != nullptr; },
       ERROR_INVALID_NAME},
      {"create twice, in another case",
       [&] { return create(manager.get(), u"PRESENT", u"/bin/true", SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                           nullptr); },
       ERROR_SERVICE_EXISTS},
      {"create without the right",
       [&] { return create(connectOnly.get(), u"New", u"/bin/true", SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                           nullptr); },
       ERROR_ACCESS_DENIED},
      {"create on a service handle",
       [&] { return create(queryOnly.get(), u"New", u"/bin/true", SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                           nullptr); },
       ERROR_INVALID_HANDLE},
      {"empty name", [&] { return create(manager.get(), u"", u"/bin/true", SERVICE_WIN32_OWN_PROCESS,
                                         SERVICE_DEMAND_START, nullptr); },
       ERROR_INVALID_NAME},
      {"backslash in the name", [&] { return create(manager.get(), u"a\\b", u"/bin/true", SERVICE_WIN32_OWN_PROCESS,
                                                    SERVICE_DEMAND_START, nullptr); },
       ERROR_INVALID_NAME},
      {"name over 256", [&] { return create(manager.get(), tooLong.c_str(), u"/bin/true",
                                            SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, nullptr); },
       ERROR_INVALID_NAME},
      {"no program", [&] { return create(manager.get(), u"New", u"", SERVICE_WIN32_OWN_PROCESS,
                                         SERVICE_DEMAND_START, nullptr); },
       ERROR_INVALID_PARAMETER},
      {"a shared process", [&] { return create(manager.get(), u"New", u"/bin/true", 0x20, SERVICE_DEMAND_START,
                                               nullptr); },
       ERROR_INVALID_PARAMETER},
      {"boot start", [&] { return create(manager.get(), u"New", u"/bin/true", SERVICE_WIN32_OWN_PROCESS, 0, nullptr); },
       ERROR_INVALID_PARAMETER},
      {"an account", [&] { return create(manager.get(), u"New", u"/bin/true", SERVICE_WIN32_OWN_PROCESS,
                                         SERVICE_DEMAND_START, u".\\anna"); },
       ERROR_INVALID_PARAMETER},
      {"open a missing service", [&] { return open(u"Missing"); }, ERROR_SERVICE_DOES_NOT_EXIST},
      {"open a bad name", [&] { return open(u"a/b"); }, ERROR_INVALID_NAME},
      {"start without the right", [&] { return StartService(queryOnly.get(), 0, nullptr); }, ERROR_ACCESS_DENIED},
      {"stop without the right",
       [&] { return ControlService(queryOnly.get(), SERVICE_CONTROL_STOP, &status); }, ERROR_ACCESS_DENIED},
      {"delete without the right", [&] { return DeleteService(queryOnly.get()); }, ERROR_ACCESS_DENIED},
      {"config without the right", [&] { return QueryServiceConfig(queryOnly.get(), nullptr); },
       ERROR_ACCESS_DENIED},
      {"status into nothing", [&] { return QueryServiceStatus(queryOnly.get(), nullptr); }, ERROR_INVALID_PARAMETER},
      {"shutdown is the manager's",
       [&] { return ControlService(Open(u"Present", SERVICE_ALL_ACCESS).get(), SERVICE_CONTROL_SHUTDOWN, &status); },
       ERROR_INVALID_PARAMETER},
      {"session change is the manager's",
       [&] {
         // The handle has every service right, so the refusal can only come from the control code.
         // The temporary stays open until the call has returned.
         return ControlService(Open(u"Present", SERVICE_ALL_ACCESS).get(), SERVICE_CONTROL_SESSIONCHANGE, &status);
       },
       ERROR_INVALID_PARAMETER},
      {"a manager handle as service", [&] { return QueryServiceStatus(manager.get(), &status); },
       ERROR_INVALID_HANDLE},
  });
  // Nothing refused was registered.
  EXPECT_EQ(Open(u"New", SERVICE_QUERY_CONFIG), nullptr);
}

// The database changes only under its lock: one that cannot be taken (a folder where its file
// should be) refuses a create and a delete, and neither changes anything.
TEST_F(ScmTest, ALockThatCannotBeTakenRefusesCreateAndDelete) {
  ASSERT_NE(Create(u"Present", u"/bin/true"), nullptr);
  // Opened before the lock is blocked, and with the DELETE right: a missing right would give the
  // same ERROR_ACCESS_DENIED and hide what is being tested.
  const UniqueSc present = Open(u"Present", DELETE);
  ASSERT_NE(present, nullptr);
  const std::filesystem::path lock = ServicesFolder() / ".lock";
  // A lock file left by the create above would keep the folder from being made in its place.
  // Removing a path that does not exist is no error, so the result is not checked.
  std::filesystem::remove(lock);
  ASSERT_TRUE(std::filesystem::create_directory(lock));
  ExpectRefused({
      {"create", [&] { return Create(u"New", u"/bin/true") != nullptr; }, ERROR_ACCESS_DENIED},
      {"delete", [&] { return DeleteService(present.get()); }, ERROR_ACCESS_DENIED},
  });
  // Taken away before the lookups, so that they run with nothing in the lock's way and show the
  // database as the two refused calls left it.
  ASSERT_TRUE(std::filesystem::remove(lock));
  EXPECT_EQ(Open(u"New", SERVICE_QUERY_CONFIG), nullptr);
  EXPECT_NE(Open(u"Present", SERVICE_QUERY_CONFIG), nullptr);
}

TEST_F(ScmTest, CreateWritesTheServiceKeyAndDeleteRemovesIt) {
  const std::u16string key = std::u16string(kServicesKey) + u"KeyTest";
  ASSERT_NE(Create(u"KeyTest", u"\"/opt/korvo/svc.exe\" -service", SERVICE_AUTO_START), nullptr);
  // Its name begins with the whole of "KeyTest", so a delete that matched by prefix would take
  // this key as well. The last lines of the test check that it survives.
  ASSERT_NE(Create(u"KeyTestToo", u"/bin/true"), nullptr);
  HKEY raw = nullptr;
  ASSERT_EQ(registry::RegOpenKeyEx(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &raw), ERROR_SUCCESS);
  std::u16string imagePath;
  EXPECT_EQ(registry::QueryStringValue(raw, u"ImagePath", &imagePath), ERROR_SUCCESS);
  // The command line is stored as given, with its quotes; splitting it into arguments is left for
  // when the service is started.
  EXPECT_EQ(imagePath, u"\"/opt/korvo/svc.exe\" -service");
  DWORD start = 0;
  EXPECT_EQ(registry::QueryDwordValue(raw, u"Start", &start), ERROR_SUCCESS);
  EXPECT_EQ(start, SERVICE_AUTO_START);
  registry::RegCloseKey(raw);

  // Found in any case, deleted with its key; the other service keeps its own.
  const UniqueSc service = Open(u"keytest", DELETE | SERVICE_QUERY_CONFIG);
  ASSERT_NE(service, nullptr);
  ServiceConfig config;
  ASSERT_TRUE(QueryServiceConfig(service.get(), &config));
  // The service was opened as "keytest", but the configuration gives the name as it was spelled at
  // creation.
  EXPECT_EQ(config.name, u"KeyTest");
  EXPECT_EQ(config.startType, SERVICE_AUTO_START);
  ASSERT_TRUE(DeleteService(service.get()));
  EXPECT_EQ(registry::RegOpenKeyEx(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &raw), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Open(u"KeyTest", SERVICE_QUERY_CONFIG), nullptr);
  EXPECT_EQ(error::GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
  // The handle is still open though its service is gone. The second delete has to look the service
  // up again and report it missing, not succeed on the strength of the handle.
  EXPECT_FALSE(DeleteService(service.get()));
  EXPECT_EQ(error::GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
  ASSERT_EQ(registry::RegOpenKeyEx(HKEY_LOCAL_MACHINE, key + u"Too", 0, KEY_READ, &raw), ERROR_SUCCESS);
  registry::RegCloseKey(raw);
}

TEST_F(ScmTest, WithoutAManagerEveryCallFails) {
  // Succeeds with no manager running, because creating a service only writes the database. The
  // calls below need the manager itself, and the handle has full access, so a missing right cannot
  // be the reason they fail.
  const UniqueSc service = Create(u"Alone", u"/bin/true");
  ASSERT_NE(service, nullptr);
  SERVICE_STATUS status{};
  ExpectRefused({
      {"start", [&] { return StartService(service.get(), 0, nullptr); }, RPC_S_SERVER_UNAVAILABLE},
      {"stop", [&] { return ControlService(service.get(), SERVICE_CONTROL_STOP, &status); },
       RPC_S_SERVER_UNAVAILABLE},
      {"interrogate", [&] { return ControlService(service.get(), SERVICE_CONTROL_INTERROGATE, &status); },
       RPC_S_SERVER_UNAVAILABLE},
      {"session change", [] { return NotifySessionChange(WTS_SESSION_LOGON, 1, "anna"); }, RPC_S_SERVER_UNAVAILABLE},
      // A crashed manager may have left its services running: no confident STOPPED.
      {"status", [&] { return QueryServiceStatus(service.get(), &status); }, RPC_S_SERVER_UNAVAILABLE},
  });
}

// Fails the test if the dispatcher runs it, so a refusal that came only after calling the service
// would be noticed.
void ServiceMainNeverCalled(DWORD /*argc*/, char16_t** /*argv*/) { ADD_FAILURE() << "service main was called"; }

DWORD HandlerNeverCalled(DWORD, DWORD, void*, void*) { return ERROR_SUCCESS; }

TEST_F(ScmTest, DispatcherOutsideTheManagerIsRefused) {
  // Scoped with a null value, so that a channel variable in the environment of the test run cannot
  // make this process look like a started service.
  const korvo::testing::ScopedEnv noChannel("KORVO_SERVICE_CHANNEL", nullptr);
  std::u16string name = u"Alone";
  // The entry with null members ends the table. The name is a non-const string because the table
  // takes a pointer to mutable characters.
  const SERVICE_TABLE_ENTRYW table[] = {{name.data(), &ServiceMainNeverCalled}, {nullptr, nullptr}};
  EXPECT_FALSE(StartServiceCtrlDispatcher(table));
  EXPECT_EQ(error::GetLastError(), ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
  EXPECT_EQ(RegisterServiceCtrlHandlerEx(u"Alone", &HandlerNeverCalled, nullptr), nullptr);
  EXPECT_EQ(error::GetLastError(), ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
  // A table naming no service is the caller's mistake, whoever started the program.
  const SERVICE_TABLE_ENTRYW empty[] = {{nullptr, nullptr}};
  // The channel is still absent here, yet the error is ERROR_INVALID_PARAMETER: the table has to
  // be checked before the connection to the manager.
  EXPECT_FALSE(StartServiceCtrlDispatcher(empty));
  EXPECT_EQ(error::GetLastError(), ERROR_INVALID_PARAMETER);
}

// The peer service under a running manager: accepts stop and shutdown only, and stays
// stop-pending until released.
class ScmRunning : public ScmTest {
 protected:
  void SetUp() override {
    // Started here and not as a plain member, so that TearDown can end it at a chosen moment,
    // while the events still exist.
    manager_.emplace();
    ASSERT_EQ(manager_->failure(), "");
    // The one name behind all three events. The peer gets it on its command line and derives the
    // "-running" and "-stopped" names in the same way.
    release_ = korvo::testing::UniqueName("release");
    // The three events are manual-reset and start unset. Once set they stay set, so it does not
    // matter whether the peer or the test gets to its wait first.
    releaseEvent_ = ipc::CreateEvent(true, false, release_);
    runningEvent_ = ipc::CreateEvent(true, false, release_ + "-running");
    stoppedEvent_ = ipc::CreateEvent(true, false, release_ + "-stopped");
    const std::string peer = (fs::ProgramFolder() / "service_peer").string();
    const DWORD accepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN;
    // The path is quoted because the program folder may contain spaces. With the Win32 values 1
    // for stop and 4 for shutdown, the last argument is 5, which the peer takes as its accepted
    // controls in place of its default.
    commandLine_ = text::Utf8ToUtf16("\"" + peer + "\" Peer " + release_ + " " + std::to_string(accepted));
  }
  void TearDown() override {
    sync::SetEvent(releaseEvent_);  // a peer left stop-pending may stop at shutdown
    // Ending the manager must come before the events are closed. If the last handle to the release
    // event went first, a peer stopping during shutdown could create it anew, unset, and wait out
    // its own limit of 60000 ms.
    manager_.reset();
    for (HANDLE event : {releaseEvent_, runningEvent_, stoppedEvent_}) {
      CloseHandle(event);
    }
  }

  std::optional<testing::ScopedManager> manager_;
  std::string release_;
  std::u16string commandLine_;
  HANDLE releaseEvent_ = nullptr;
  HANDLE runningEvent_ = nullptr;
  HANDLE stoppedEvent_ = nullptr;
};

TEST_F(ScmRunning, ControlsThatTheStateDoesNotAllowAreRefused) {
  const UniqueSc service = Create(u"Peer", commandLine_);
  ASSERT_NE(service, nullptr);
  SERVICE_STATUS status{};
  // Not started yet, so there is nothing to stop. The call fails but still fills in the status,
  // which the next checks read.
  EXPECT_FALSE(ControlService(service.get(), SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(error::GetLastError(), ERROR_SERVICE_NOT_ACTIVE);
  EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);

  ASSERT_TRUE(StartService(service.get(), 0, nullptr));
  // The peer sets this event after reporting that it runs. Without the wait, the controls below
  // could meet the service while it is still starting and get another error.
  ASSERT_EQ(sync::WaitForSingleObject(runningEvent_, kWaitMs), WAIT_OBJECT_0);
  // Pause is stopped by the accepted mask, 5, before it reaches the peer, whose handler would have
  // taken it. Control 200 is not subject to that mask: it gets to the handler and falls into its
  // default branch.
  ExpectRefused({
      {"start again", [&] { return StartService(service.get(), 0, nullptr); }, ERROR_SERVICE_ALREADY_RUNNING},
      {"pause, not accepted", [&] { return ControlService(service.get(), SERVICE_CONTROL_PAUSE, &status); },
       ERROR_INVALID_SERVICE_CONTROL},
      // The handler's own answer is the call's error.
      {"a control of the service's own", [&] { return ControlService(service.get(), 200, &status); },
       ERROR_CALL_NOT_IMPLEMENTED},
  });
  // Filled by the last refused control, showing that none of the refusals changed the state.
  EXPECT_EQ(status.dwCurrentState, SERVICE_RUNNING);

  ASSERT_TRUE(ControlService(service.get(), SERVICE_CONTROL_STOP, &status));
  // Certain, not a race: the handler reports stop-pending before it returns, and the peer reports
  // stopped only after the release event, still unset here.
  EXPECT_EQ(status.dwCurrentState, SERVICE_STOP_PENDING);
  EXPECT_FALSE(ControlService(service.get(), SERVICE_CONTROL_STOP, &status));
  // While pending the peer accepts no controls at all, and the error names the state, unlike the
  // ERROR_INVALID_SERVICE_CONTROL that pause got while running.
  EXPECT_EQ(error::GetLastError(), ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
  EXPECT_EQ(status.dwCurrentState, SERVICE_STOP_PENDING);
  EXPECT_TRUE(ControlService(service.get(), SERVICE_CONTROL_INTERROGATE, &status));  // taken while pending

  ASSERT_TRUE(sync::SetEvent(releaseEvent_));
  // The peer sets this event after its stopped report, so the query that follows cannot still read
  // stop-pending.
  ASSERT_EQ(sync::WaitForSingleObject(stoppedEvent_, kWaitMs), WAIT_OBJECT_0);
  ASSERT_TRUE(QueryServiceStatus(service.get(), &status));
  EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
  // A service that has run and stopped answers like one never started: the same error as at the
  // top of the test.
  EXPECT_FALSE(ControlService(service.get(), SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(error::GetLastError(), ERROR_SERVICE_NOT_ACTIVE);
}

TEST_F(ScmRunning, StartRefusesMissingAndDisabledServices) {
  UniqueSc disabled = Create(u"Disabled", commandLine_, SERVICE_DISABLED);
  ASSERT_NE(disabled, nullptr);
  UniqueSc deleted = Create(u"Deleted", commandLine_);
  ASSERT_NE(deleted, nullptr);
  // Leaves the handle open on purpose: the start below must find the service gone from the
  // database although the handle was valid when opened.
  ASSERT_TRUE(DeleteService(deleted.get()));
  // A manager is running, so these errors are about the services themselves and not the
  // RPC_S_SERVER_UNAVAILABLE that a start gets without one.
  ExpectRefused({
      {"disabled", [&] { return StartService(disabled.get(), 0, nullptr); }, ERROR_SERVICE_DISABLED},
      {"deleted", [&] { return StartService(deleted.get(), 0, nullptr); }, ERROR_SERVICE_DOES_NOT_EXIST},
  });
}

}  // namespace
}  // namespace platform::service
