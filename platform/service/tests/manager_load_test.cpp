// The manager under load and against other users: many requests, immediate restarts, a socket
// only its own user reaches, and changes refused to other users who reach it anyway.
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/fs/paths.h"
#include "platform/fs/tests/other_user.h"
#include "testing/ipc_namespace.h"
#include "testing/stand_in_root.h"
#include "platform/ipc/named_objects.h"
#include "platform/kernel_object.h"
#include "platform/service/line_channel.h"
#include "platform/service/manager_link.h"
#include "platform/service/scm_paths.h"
#include "platform/service/service.h"
#include "platform/service/tests/manager_process.h"
#include "platform/sync/wait.h"
#include "platform/text/codec.h"

namespace platform::service {
namespace {

constexpr int kWaitMs = 30000;

// Lines of /proc/<pid>/maps: every thread left unjoined keeps its stack and guard mappings.
std::size_t MappingCount(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::size_t lines = 0;
  for (std::string line; std::getline(maps, line);) ++lines;
  return lines;
}

class ManagerLoad : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(manager_.failure(), ""); }

  korvo::testing::ScopedTempRoot root_;
  korvo::testing::ScopedIpcNamespace namespace_{"scm-load"};
  testing::ScopedManager manager_;
};

TEST_F(ManagerLoad, ManyRequestsKeepNoFinishedThreads) {
  const auto ask = [](int count) {
    for (int i = 0; i < count; ++i) {
      const auto reply = AskManager({"status", "Nothing"});
      if (!reply || (*reply)[0] != "ok") return i;
    }
    return count;
  };
  ASSERT_EQ(ask(1000), 1000);
  const std::size_t before = MappingCount(manager_.pid());
  ASSERT_GT(before, 0u);
  // Every thread kept after its request costs at least its stack's mapping: thousands here.
  ASSERT_EQ(ask(5000), 5000);
  EXPECT_LE(MappingCount(manager_.pid()), before + 64) << "mappings grow with the requests served";
}

TEST_F(ManagerLoad, SocketIsForItsOwnUserOnly) {
  struct stat info {};
  ASSERT_EQ(::stat(ManagerSocketPath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_uid, ::geteuid());
}

// One request sent by the other user; the reply's first two fields, or "connect" and errno.
std::string AskAsOtherUser(const std::string& socketPath, const std::vector<std::string>& request) {
  const std::string line = JoinFields(request) + "\n";
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return "pipe";
  const auto result = fs::testing::RunAsOtherUser([&] {
    const int fd = ConnectSocket(socketPath);
    if (fd < 0) {
      const char failed[] = "connect\n";
      (void)!::write(pipeFds[1], failed, sizeof failed - 1);
      return 0;
    }
    (void)!::write(fd, line.data(), line.size());
    char buffer[256];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
      (void)!::write(pipeFds[1], buffer, static_cast<std::size_t>(got));
    }
    return 0;
  });
  ::close(pipeFds[1]);
  std::string reply;
  char buffer[256];
  for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) reply.append(buffer, got);
  ::close(pipeFds[0]);
  if (result != 0) return "child failed";
  const std::vector<std::string> fields = SplitFields(reply.substr(0, reply.find('\n')));
  return fields.size() >= 2 ? fields[0] + " " + fields[1] : fields.empty() ? "" : fields[0];
}

TEST_F(ManagerLoad, AnotherUserMayOnlyAskForAStatus) {
  if (const std::string why = fs::testing::OtherUserUnavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::string socket = ManagerSocketPath().string();
  // The folders let the other user pass (never write) so that the socket's own mode decides.
  ASSERT_EQ(::chmod(root_.path().c_str(), 0711), 0);
  ASSERT_EQ(::chmod(ScmFolder().c_str(), 0711), 0);
  EXPECT_EQ(AskAsOtherUser(socket, {"status", "Nothing"}), "connect") << "a 0600 socket lets nobody else in";

  // Even a socket opened to everyone changes nothing for another user.
  ASSERT_EQ(::chmod(socket.c_str(), 0666), 0);
  const std::string denied = "error " + Number(ERROR_ACCESS_DENIED);
  EXPECT_EQ(AskAsOtherUser(socket, {"start", "Anything"}), denied);
  EXPECT_EQ(AskAsOtherUser(socket, {"control", "Anything", "1", "0", "0"}), denied);
  EXPECT_EQ(AskAsOtherUser(socket, {"session", "5", "1", "mallory"}), denied);
  EXPECT_EQ(AskAsOtherUser(socket, {"quit"}), denied);
  EXPECT_EQ(AskAsOtherUser(socket, {"status", "Nothing"}).substr(0, 2), "ok");
  // The manager still serves its own user.
  const auto reply = AskManager({"status", "Nothing"});
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ((*reply)[0], "ok");
}

struct ScCloser {
  void operator()(SC_HANDLE__* handle) const { CloseServiceHandle(handle); }
};
using UniqueSc = std::unique_ptr<SC_HANDLE__, ScCloser>;

TEST_F(ManagerLoad, AStartRightAfterAStopWaitsForTheOldProcess) {
  // The peer reports stopped as soon as its release event is set (set from the start here),
  // then leaves: each start below arrives while the old process is on its way out.
  const std::string release = korvo::testing::UniqueName("restart");
  HANDLE releaseEvent = ipc::CreateEvent(true, true, release);
  HANDLE runningEvent = ipc::CreateEvent(true, false, release + "-running");
  HANDLE stoppedEvent = ipc::CreateEvent(true, false, release + "-stopped");
  const std::string peer = (fs::ProgramFolder() / "service_peer").string();
  const std::u16string commandLine = text::Utf8ToUtf16("\"" + peer + "\" Peer " + release + " " +
                                                       std::to_string(SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN));
  UniqueSc manager(OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  UniqueSc service(CreateService(manager.get(), u"Peer", nullptr, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                 SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, commandLine.c_str(), nullptr, nullptr,
                                 nullptr, nullptr, nullptr));
  ASSERT_NE(service, nullptr);
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(StartService(service.get(), 0, nullptr)) << error::GetLastError();
    ASSERT_EQ(sync::WaitForSingleObject(runningEvent, kWaitMs), WAIT_OBJECT_0);
    sync::ResetEvent(runningEvent);
    SERVICE_STATUS status{};
    ASSERT_TRUE(ControlService(service.get(), SERVICE_CONTROL_STOP, &status));
    ASSERT_EQ(sync::WaitForSingleObject(stoppedEvent, kWaitMs), WAIT_OBJECT_0);
    sync::ResetEvent(stoppedEvent);
  }
  ASSERT_TRUE(StartService(service.get(), 0, nullptr)) << error::GetLastError();
  ASSERT_EQ(sync::WaitForSingleObject(runningEvent, kWaitMs), WAIT_OBJECT_0);
  // Stopped while its release event still exists, so it need not wait out the manager's shutdown.
  SERVICE_STATUS status{};
  ASSERT_TRUE(ControlService(service.get(), SERVICE_CONTROL_STOP, &status));
  ASSERT_EQ(sync::WaitForSingleObject(stoppedEvent, kWaitMs), WAIT_OBJECT_0);
  for (HANDLE event : {releaseEvent, runningEvent, stoppedEvent}) CloseHandle(event);
}

}  // namespace
}  // namespace platform::service
