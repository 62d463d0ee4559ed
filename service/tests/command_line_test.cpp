// The program's verbs, installation and removal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "CVarnholtserviceInstaller.h"
#include "CVarnholtsvc.h"
#include "Mendrake/Parvell.h"
#include "platform/fs/paths.h"
#include "platform/ipc/named_objects.h"
#include "platform/kernel_object.h"
#include "platform/registry/registry.h"
#include "platform/service/service.h"
#include "platform/sync/wait.h"
#include "platform/text/codec.h"
#include "service_fixture.h"

namespace {

using ::testing::HasSubstr;
using namespace Korvo::Ostrand::Varnholtapp;
namespace svc = platform::service;

constexpr int kExitFailure = 255;  // -1 as the system reports a program's exit code

// Runs the service program as its own process through the fixture and then asks the service
// manager what is registered, so the tests check the effect as well as the output.
class VarnholtsvcCommandLine : public varnholtsvc_testing::ServiceFixture {
 protected:
  // Gives the registered configuration, or nothing when the manager knows no service of that name.
  std::optional<ServiceConfig> Installed() {
    SC_HANDLE manager = svc::OpenSCManager(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service = svc::OpenService(manager, u"Varnholtsvc", SERVICE_QUERY_CONFIG);
    std::optional<ServiceConfig> config;
    if (service != nullptr) {
      config.emplace();
      svc::QueryServiceConfig(service, &*config);
      svc::CloseServiceHandle(service);
    }
    svc::CloseServiceHandle(manager);
    return config;
  }
};

// Each pair installs and removes again, so the next one starts without a registered service. The
// last pair mixes the two prefixes.
TEST_F(VarnholtsvcCommandLine, VerbsInAnyCaseAfterMinusOrSlash) {
  const std::pair<const char*, const char*> verbs[] = {
      {"/INSTALL", "/REMOVE"}, {"-install", "-remove"}, {"-Install", "/Remove"}};
  for (const auto& [install, remove] : verbs) {
    SCOPED_TRACE(install);
    const auto installed = RunService({install});
    EXPECT_EQ(installed.exitCode, 0);
    EXPECT_EQ(installed.output, "Varnholtsvc is installed.\n");
    ASSERT_TRUE(Installed().has_value());
    const auto removed = RunService({remove});
    EXPECT_EQ(removed.exitCode, 0);
    EXPECT_EQ(removed.output, "Varnholtsvc is removed.\n");
    EXPECT_FALSE(Installed().has_value());
  }
}

TEST_F(VarnholtsvcCommandLine, WithoutAVerbItRunsTheDispatcherWhichFailsOutsideTheManager) {
  // Covers a verb without its prefix and no argument at all; both must reach the dispatcher, and
  // neither may install anything.
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"install"}, {}}) {
    const auto result = RunService(arguments);
    EXPECT_EQ(result.exitCode, kExitFailure);
    EXPECT_THAT(ServiceLog(), HasSubstr("StartServiceCtrlDispatcher() failed with: 0x00000427"));  // 1063
  }
  EXPECT_FALSE(Installed().has_value());
}

TEST_F(VarnholtsvcCommandLine, UnknownVerbAndMissingConfigurationExitWithMinusOne) {
  // The verb is "remove", so this word is unknown although the installer's method is called
  // UnInstall.
  EXPECT_EQ(RunService({"/uninstall"}).exitCode, kExitFailure);
  // Without its configuration the program gives up before it looks at the verb, so even a valid
  // one installs nothing.
  std::filesystem::remove(DataFolder() / "config.xml");
  EXPECT_EQ(RunService({"-install"}).exitCode, kExitFailure);
  EXPECT_FALSE(Installed().has_value());
}

TEST_F(VarnholtsvcCommandLine, InstallRegistersTheQuotedProgramAndItsDescription) {
  ASSERT_EQ(RunService({"-install"}).exitCode, 0);
  const std::optional<ServiceConfig> config = Installed();
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->displayName, u"Korvo Firmware Launcher");
  // The file on disk has no extension; GetModuleFileName adds ".exe", and the registered command
  // line must show it inside the quotes.
  EXPECT_EQ(config->commandLine, u"\"" + platform::text::Utf8ToUtf16((BinFolder() / "Varnholtsvc").string()) +
                                     u".exe\"");
  EXPECT_EQ(config->startType, SERVICE_AUTO_START);
  EXPECT_EQ(config->serviceType, SERVICE_WIN32_OWN_PROCESS);

  HKEY key = nullptr;
  ASSERT_EQ(platform::registry::RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"System\\CurrentControlSet\\Services\\Varnholtsvc",
                                             0, KEY_READ, &key),
            static_cast<LONG>(ERROR_SUCCESS));
  std::u16string description;
  EXPECT_EQ(platform::registry::QueryStringValue(key, u"Description", &description), static_cast<LONG>(ERROR_SUCCESS));
  EXPECT_EQ(description, u"Starts the firmware application for the user at the console.");
  platform::registry::RegCloseKey(key);
}

TEST_F(VarnholtsvcCommandLine, InstallingTwiceFailsWithServiceExists) {
  ASSERT_EQ(RunService({"-install"}).exitCode, 0);
  const auto second = RunService({"-install"});
  EXPECT_EQ(second.exitCode, kExitFailure);
  // The message is printed only after the service was created, so a failed attempt leaves the
  // console empty.
  EXPECT_EQ(second.output, "");
  EXPECT_THAT(ServiceLog(), HasSubstr("CreateService failed with: 0x00000431"));  // 1073
}

// Fails when opening the service, before any stop or deletion is tried.
TEST_F(VarnholtsvcCommandLine, RemovingWhatIsNotInstalledFails) {
  EXPECT_EQ(RunService({"-remove"}).exitCode, kExitFailure);
  EXPECT_THAT(ServiceLog(), HasSubstr("OpenService failed with: 0x00000424"));  // 1060
}

// In-process installer: a program path chosen by the test, the console in memory, a clock of
// the test's own.
class VarnholtsvcInstaller : public VarnholtsvcCommandLine {
 protected:
  void SetUp() override {
    VarnholtsvcCommandLine::SetUp();
    // RunVarnholtsvc normally loads the configuration; these tests call the installer directly and
    // have to do it themselves.
    ASSERT_TRUE(Parvell::LoadConfig(nullptr));
    console_ = open_memstream(&text_, &size_);
    setup_.console = console_;
    setup_.modulePath = [this] { return modulePath_; };
    setup_.waits.nowMs = [this] { return now_; };
    // Sleeping only moves the test's clock, so a wait of 30 seconds passes without real delay. The
    // hook runs after the clock has moved and lets a test act at a chosen moment.
    setup_.waits.sleepMs = [this](DWORD ms) {
      now_ += ms;
      if (onSleep_) {
        onSleep_();
      }
    };
  }
  void TearDown() override {
    // The stream must be closed before its buffer is freed, because closing still updates the
    // buffer. The buffer belongs to the caller and is not released by fclose.
    std::fclose(console_);
    std::free(text_);
    VarnholtsvcCommandLine::TearDown();
  }
  static std::string InProcessLog() {
    std::ifstream in(platform::fs::ToNativePath(Parvell::GetDebugLogFileName()), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string Console() {
    // A memory stream brings its pointer and size up to date only on a flush or a close.
    std::fflush(console_);
    return std::string(text_, size_);
  }

  InstallerSetup setup_;
  std::u16string modulePath_ = platform::text::Utf8ToUtf16((BinFolder() / "Varnholtsvc").string() + ".exe");
  std::uint64_t now_ = 0;
  std::function<void()> onSleep_;
  std::FILE* console_ = nullptr;
  char* text_ = nullptr;
  std::size_t size_ = 0;
};

TEST_F(VarnholtsvcInstaller, RefusesAProgramPathThatDoesNotFitQuoted) {
  modulePath_ = u"/" + std::u16string(257, u'a');  // 258 characters, 260 quoted
  // The length is checked before the manager is opened, so a refusal leaves neither a service nor
  // a message.
  EXPECT_FALSE(CVarnholtserviceInstaller(setup_).Install());
  EXPECT_FALSE(Installed().has_value());
  EXPECT_EQ(Console(), "");

  modulePath_ = u"/" + std::u16string(256, u'a');  // 259 quoted: the most that fits
  EXPECT_TRUE(CVarnholtserviceInstaller(setup_).Install());
  ASSERT_TRUE(Installed().has_value());
  EXPECT_EQ(Installed()->commandLine, u"\"" + modulePath_ + u"\"");
}

// Registers the test's slow-stopping service under the service's name and starts it.
class SlowStop : public VarnholtsvcInstaller {
 protected:
  void SetUp() override {
    VarnholtsvcInstaller::SetUp();
    release_ = korvo::testing::UniqueName("release");
    // All three events exist before the service is started, so none of the peer's signals can come
    // too early. The peer gets the shared base name on its command line.
    releaseEvent_ = platform::ipc::CreateEvent(true, false, release_);
    stoppedEvent_ = platform::ipc::CreateEvent(true, false, release_ + "-stopped");
    runningEvent_ = platform::ipc::CreateEvent(true, false, release_ + "-running");
    const std::u16string command = u"\"" + platform::text::Utf8ToUtf16((BinFolder() / "service_peer").string()) +
                                   u"\" Varnholtsvc " + platform::text::Utf8ToUtf16(release_);
    SC_HANDLE manager = svc::OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    // Uses the name the installer works with, so that UnInstall finds this peer in place of the
    // real program.
    SC_HANDLE service = svc::CreateService(manager, u"Varnholtsvc", u"Peer", SERVICE_ALL_ACCESS,
                                           SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                           command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(service, nullptr);
    ASSERT_TRUE(svc::StartService(service, 0, nullptr));
    // The peer says so once the manager has recorded it running.
    ASSERT_EQ(platform::sync::WaitForSingleObject(runningEvent_, 30000), WAIT_OBJECT_0);
    SERVICE_STATUS status{};
    ASSERT_TRUE(svc::QueryServiceStatus(service, &status));
    // The installer sends a stop only to a running service; in any other state the tests would
    // pass by the wait they are meant to exercise.
    ASSERT_EQ(status.dwCurrentState, SERVICE_RUNNING);
    svc::CloseServiceHandle(service);
    svc::CloseServiceHandle(manager);
  }
  void TearDown() override {
    // The test of the time limit never sets this event itself, so it is set here for the peer.
    platform::sync::SetEvent(releaseEvent_);
    platform::CloseHandle(releaseEvent_);
    platform::CloseHandle(stoppedEvent_);
    platform::CloseHandle(runningEvent_);
    VarnholtsvcInstaller::TearDown();
  }
  // Lets the peer stop when the test's clock shows exactly this time. The clock moves in steps of
  // pollMs, so with the default of 100 the value must be a multiple of 100, or the release never
  // happens.
  void ReleaseAt(std::uint64_t when) {
    onSleep_ = [this, when] {
      if (now_ == when) {
        platform::sync::SetEvent(releaseEvent_);
        // Waits in real time until the peer reports its stop, so the very next status query sees
        // it and the result does not depend on the machine's speed.
        ASSERT_EQ(platform::sync::WaitForSingleObject(stoppedEvent_, 30000), WAIT_OBJECT_0);
      }
    };
  }

  std::string release_;
  HANDLE releaseEvent_ = nullptr;
  HANDLE stoppedEvent_ = nullptr;
  HANDLE runningEvent_ = nullptr;
};

// Points are due at 1000, 2000 and 3000 ms. The 35th sleep brings the clock to 3500 and releases
// the peer, the query after it finds the service stopped, and so three points remain.
TEST_F(SlowStop, RemovePrintsOnePointPerSecondOfStopPending) {
  ReleaseAt(3500);
  EXPECT_TRUE(CVarnholtserviceInstaller(setup_).UnInstall());
  EXPECT_EQ(Console(), "Stopping Varnholtsvc ...\nVarnholtsvc is stopped.\nVarnholtsvc is removed.\n");
  EXPECT_EQ(now_, 3500u);  // over at the first query after the stop
  EXPECT_FALSE(Installed().has_value());
}

TEST_F(SlowStop, RemoveGivesUpAfterTheLimitAndKeepsTheService) {
  EXPECT_FALSE(CVarnholtserviceInstaller(setup_).UnInstall());
  // After 300 sleeps of 100 ms the clock stands at 30000; the 30th point is still printed, and
  // then the limit ends the loop. The line stays open because the line break belongs to the
  // success message.
  EXPECT_EQ(Console(), "Stopping Varnholtsvc " + std::string(30, '.'));
  EXPECT_EQ(now_, 30000u);
  EXPECT_THAT(InProcessLog(), HasSubstr("Varnholtsvc failed to stop."));
  // A failed stop skips the deletion, so the registration must still be there.
  EXPECT_TRUE(Installed().has_value());
}

}  // namespace
