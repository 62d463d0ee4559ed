#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gti/gti_format.h"
#include "gti/gti_parse.h"
#include "platform/fs/tests/other_user.h"
#include "platform/fs/tests/other_user_peer.h"
#include "platform/ipc/named_objects.h"
#include "platform/kernel_object.h"
#include "platform/sync/wait.h"
#include "segment/kalvex_common.h"
#include "test_namespace.h"
#include "testing/stand_in_root.h"
#include "trace/loopback_peer.h"
#include "trace/trace.h"
#include "trace/trace_server.h"

namespace {

namespace fs = std::filesystem;

class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kalvex_current_dir_set((dir().string() + "/").c_str());
    kalvex_trace_settings() = KalvexTraceSettings{};
    kalvex_trace_settings().port = 0;  // any free port: parallel test programs never meet
    KALVEX_trace_setSeverityLevel(KALVEX_TRACE_INFO);
    KALVEX_trace_setGroupFilter("");
  }
  void TearDown() override {
    KALVEX_stop_trace();
    kalvex_current_dir_set("");
    kalvex_trace_settings() = KalvexTraceSettings{};  // as the next test program would find them
  }

  // The lines of the trace file, without their CR (the header's LF is dropped too).
  std::vector<std::string> Lines(const std::string& name = "kalvex_trc.log") const {
    std::ifstream in(dir() / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::vector<std::string> lines;
    std::string line;
    for (char c : text.str()) {
      if (c == '\r') {
        lines.push_back(line);
        line.clear();
      } else if (c != '\n') {
        line += c;
      }
    }
    return lines;
  }
  // "severity<TAB>group<TAB>"message"" of a line, without its time stamp.
  static std::string Body(const std::string& line) { return line.substr(line.find('\t') + 1); }

  bool HasLine(const std::string& body, const std::string& name = "kalvex_trc.log") const {
    for (const std::string& line : Lines(name)) {
      if (line.find('\t') != std::string::npos && Body(line) == body) return true;
    }
    return false;
  }

  // Waits until the trace holds a line: the server traces on its own thread, and nothing
  // signals a line written, so the file is looked at again until a generous deadline.
  bool WaitForLine(const std::string& body) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      if (HasLine(body)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  const fs::path& dir() const { return folder_.path(); }

  kalvex::testing::FreshIpcNamespace ns_;
  korvo::testing::ScopedTempFolder folder_{"kalvex_trace_"};
};

TEST_F(TraceTest, FileLayoutAndSeverityThreshold) {
  ASSERT_EQ(KALVEX_start_trace(), 1);
  ASSERT_NE(kalvex_trace_server_wait_listening(30000), 0);  // its own line is written by then
  KALVEX_trace(KALVEX_TRACE_DEBUG, "tl_layer", "dropped %d", 1);
  KALVEX_trace(KALVEX_TRACE_INFO, "tl_layer", "kept %d", 2);
  KALVEX_trace(7, "x", "odd");
  KALVEX_trace_setSeverityLevel(KALVEX_TRACE_DEBUG);
  KALVEX_trace(KALVEX_TRACE_DEBUG, "tl_layer", "now kept");
  const std::vector<std::string> lines = Lines();
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], "timestamp\tseverity\tgroup\ttrace");
  EXPECT_EQ(Body(lines[1]), "info\ttrace\t\"Tracing started\"");
  EXPECT_EQ(lines[1].substr(0, lines[1].find('\t')).size(), 12u);  // hh:mm:ss.mmm
  EXPECT_TRUE(HasLine("info\ttl_layer\t\"kept 2\""));
  EXPECT_TRUE(HasLine("na\tx\t\"odd\""));
  EXPECT_TRUE(HasLine("debug\ttl_layer\t\"now kept\""));
  EXPECT_FALSE(HasLine("debug\ttl_layer\t\"dropped 1\""));
  KALVEX_stop_trace();
  EXPECT_EQ(Body(Lines().back()), "info\ttrace\t\"Tracing stopped\"");
}

TEST_F(TraceTest, GroupFilter) {
  ASSERT_EQ(KALVEX_start_trace(), 1);
  KALVEX_trace_setGroupFilter("legacy");
  KALVEX_trace(KALVEX_TRACE_INFO, "tl_layer", "hidden");
  KALVEX_trace(KALVEX_TRACE_INFO, "legacy", "shown");
  KALVEX_trace_setGroupFilter("a group of 20 chars.");  // refused: the old filter stays
  KALVEX_trace(KALVEX_TRACE_INFO, "tl_layer", "still hidden");
  KALVEX_trace_setGroupFilter("trace");  // lets every group through
  KALVEX_trace(KALVEX_TRACE_INFO, "tl_layer", "through");
  EXPECT_FALSE(HasLine("info\ttl_layer\t\"hidden\""));
  EXPECT_TRUE(HasLine("info\tlegacy\t\"shown\""));
  EXPECT_FALSE(HasLine("info\ttl_layer\t\"still hidden\""));
  EXPECT_TRUE(HasLine("info\ttl_layer\t\"through\""));
  EXPECT_STREQ(KALVEX_GetLastError(), "SetGroupFilter, error exeeded max lengt on 20 characters");
}

TEST_F(TraceTest, SecondStartTakesTheNextNumber) {
  ASSERT_EQ(KALVEX_start_trace(), 1);
  ASSERT_EQ(KALVEX_stop_trace(), 1);
  ASSERT_EQ(KALVEX_start_trace(), 1);
  EXPECT_TRUE(fs::exists(dir() / "kalvex_trc1.log"));
  EXPECT_EQ(fs::path(kalvex_trace_file_name()).filename(), "kalvex_trc1.log");
  KALVEX_trace(KALVEX_TRACE_INFO, "g", "second");
  EXPECT_TRUE(HasLine("info\tg\t\"second\"", "kalvex_trc1.log"));  // the server traces on its own thread too
  EXPECT_EQ(Lines("kalvex_trc1.log")[0], "timestamp\tseverity\tgroup\ttrace");
}

// A link planted under the next trace name, whatever it leads to, is passed over and left as it
// is: the trace never lands where the link points.
TEST_F(TraceTest, LinkUnderTheTraceNameIsNeverFollowed) {
  const fs::path victim = dir() / "victim";
  std::ofstream(victim) << "precious";
  struct Planted {
    const char* name;
    fs::path target;
  };
  for (const Planted& planted : {Planted{"dangling", dir() / "created_by_the_trace"}, Planted{"existing", victim}}) {
    SCOPED_TRACE(planted.name);
    fs::create_symlink(planted.target, dir() / "kalvex_trc.log");
    ASSERT_EQ(KALVEX_start_trace(), 1);
    KALVEX_trace(KALVEX_TRACE_INFO, "g", "line");
    EXPECT_EQ(fs::path(kalvex_trace_file_name()).filename(), "kalvex_trc1.log");
    EXPECT_TRUE(HasLine("info\tg\t\"line\"", "kalvex_trc1.log"));
    ASSERT_EQ(KALVEX_stop_trace(), 1);
    EXPECT_TRUE(fs::is_symlink(dir() / "kalvex_trc.log"));
    fs::remove(dir() / "kalvex_trc.log");
    fs::remove(dir() / "kalvex_trc1.log");
  }
  EXPECT_FALSE(fs::exists(dir() / "created_by_the_trace"));
  std::ifstream in(victim);
  std::string content;
  std::getline(in, content);
  EXPECT_EQ(content, "precious");
}

TEST_F(TraceTest, LineWaitingTooLongForTheMutexIsDropped) {
  kalvex_trace_settings().mutexWaitMs = 100;
  ASSERT_EQ(KALVEX_start_trace(), 1);
  HANDLE held = nullptr;
  HANDLE taken = platform::sync::CreateEvent(true, false);
  HANDLE done = platform::sync::CreateEvent(true, false);
  std::thread holder([&] {
    held = platform::ipc::OpenMutex("KALVEX_TRACE");
    platform::sync::WaitForSingleObject(held, INFINITE);
    platform::sync::SetEvent(taken);
    platform::sync::WaitForSingleObject(done, INFINITE);
    platform::sync::ReleaseMutex(held);
  });
  ASSERT_EQ(platform::sync::WaitForSingleObject(taken, 30000), WAIT_OBJECT_0);
  KALVEX_trace(KALVEX_TRACE_INFO, "g", "blocked");
  platform::sync::SetEvent(done);
  holder.join();
  KALVEX_trace(KALVEX_TRACE_INFO, "g", "free again");
  EXPECT_FALSE(HasLine("info\tg\t\"blocked\""));
  EXPECT_TRUE(HasLine("info\tg\t\"free again\""));
  platform::CloseHandle(held);
  platform::CloseHandle(taken);
  platform::CloseHandle(done);
}

TEST_F(TraceTest, ErrorTextIsKeptWhileTracingIsOffAndBounded) {
  KALVEX_trace(KALVEX_TRACE_ERROR, "phy_conf", "port %d failed", 5);
  EXPECT_STREQ(KALVEX_GetLastError(), "port 5 failed");
  const std::string longText(1000, 'e');
  KALVEX_trace(KALVEX_TRACE_ERROR, "phy_conf", "%s", longText.c_str());
  EXPECT_EQ(std::string(KALVEX_GetLastError()), longText.substr(0, 299));
  KALVEX_trace(KALVEX_TRACE_WARN, "phy_conf", "a warning leaves it");
  EXPECT_EQ(std::string(KALVEX_GetLastError()).size(), 299u);
  // The traced wrappers of the formatter and the parser report there too.
  char out[16];
  EXPECT_EQ(KALVEX_sprintf(nullptr, "%u", 1), nullptr);
  EXPECT_STREQ(KALVEX_GetLastError(), "KALVEX_sprintf, could not format string.");
  EXPECT_EQ(KALVEX_slookup("ch_mode", "%qu", "nothing", out), -1);
  EXPECT_STREQ(KALVEX_GetLastError(), "KALVEX_slookup, could not fetch var [ch_mode]");
  EXPECT_EQ(KALVEX_slookup("v", "%qu", "v=3", out), 0);
  EXPECT_EQ(out[0], 3);
}

TEST(TracePrintableTest, ControlAndHighBytes) {
  char out[64];
  const char data[] = {1, 65, 10, static_cast<char>(200), 9, 127, 27, 13, 0};
  kalvex_trace_printable(data, out, sizeof out);
  EXPECT_STREQ(out, "[SOH]A\\n[200]\\t[DEL][ESC]\\r");
  const std::string longData(3000, 'z');
  std::vector<char> big(4096);
  kalvex_trace_printable(longData.c_str(), big.data(), big.size());
  EXPECT_EQ(std::string(big.data()).size(), 1995u);  // stops once longer than 1,994
}

int Connect(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The same loopback address reached from an IPv6 socket, as ::ffff:127.0.0.1: the kernel lists
// such a client among the IPv6 sockets. -1 when the system has no IPv6.
int ConnectMapped(std::uint16_t port) {
  const int fd = socket(AF_INET6, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(port);
  if (inet_pton(AF_INET6, "::ffff:127.0.0.1", &address.sin6_addr) != 1 ||
      connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool HasIpv6() {
  const int fd = socket(AF_INET6, SOCK_STREAM, 0);
  if (fd < 0) return false;
  close(fd);
  return true;
}

using TraceServerTest = TraceTest;

TEST_F(TraceServerTest, TextFromATcpClientIsTraced) {
  ASSERT_EQ(KALVEX_start_trace(), 1);
  const std::uint16_t port = kalvex_trace_server_wait_listening(30000);
  ASSERT_NE(port, 0);
  const int first = Connect(port);
  ASSERT_GE(first, 0);
  ASSERT_EQ(send(first, "hello\x01", 6, 0), 6);
  EXPECT_TRUE(WaitForLine("info\tSocket#0\t\"hello[SOH]\""));
  const int second = Connect(port);
  ASSERT_EQ(send(second, "two", 3, 0), 3);
  EXPECT_TRUE(WaitForLine("info\tSocket#1\t\"two\""));
  // A client whose connection ended is dropped: its slot serves the next client.
  close(first);
  const int third = Connect(port);
  ASSERT_EQ(send(third, "three", 5, 0), 5);
  EXPECT_TRUE(WaitForLine("info\tSocket#0\t\"three\""));
  close(second);
  close(third);
}

// Injected text is data: format directives and line ends in it never shape the trace.
TEST_F(TraceServerTest, InjectedTextIsWrittenAsData) {
  ASSERT_EQ(KALVEX_start_trace(), 1);
  const std::uint16_t port = kalvex_trace_server_wait_listening(30000);
  ASSERT_NE(port, 0);
  const int client = Connect(port);
  ASSERT_GE(client, 0);
  const std::string text = "%n%s\"\r\n12:00:00.000\terror\tforged\t\"x";
  ASSERT_EQ(send(client, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
  EXPECT_TRUE(WaitForLine("info\tSocket#0\t\"%n%s\"\\r\\n12:00:00.000\\terror\\tforged\\t\"x\""));
  EXPECT_FALSE(HasLine("error\tforged\t\"x\""));
  close(client);
}

// Only the user whose trace it is may write into it: a client of another user is refused, over
// IPv4 and over IPv6 alike, and fills no client slot. The second user is a forked child that
// drops to another uid (skipped with the reason where that cannot be done).
struct ClientCase {
  const char* name;
  int (*connect)(std::uint16_t port);
  bool ipv6;
};

// Names the case in test listings (not its bytes).
void PrintTo(const ClientCase& c, std::ostream* os) { *os << c.name; }

class TraceServerClientTest : public TraceTest, public ::testing::WithParamInterface<ClientCase> {};

TEST_P(TraceServerClientTest, ClientOfAnotherUserIsRefused) {
  const ClientCase& c = GetParam();
  if (const std::string why = platform::fs::testing::OtherUserUnavailable(); !why.empty()) GTEST_SKIP() << why;
  if (c.ipv6 && !HasIpv6()) GTEST_SKIP() << "this system has no IPv6";
  ASSERT_EQ(KALVEX_start_trace(), 1);
  const std::uint16_t port = kalvex_trace_server_wait_listening(30000);
  ASSERT_NE(port, 0);
  constexpr int kIntruders = kalvex::trace::kMaxClients + 1;  // more than the slots there are
  const std::optional<int> intruded = platform::fs::testing::RunAsOtherUser([&] {
    // All connected at once, as an intruder filling the slots would be; each must be closed.
    int fds[kIntruders];
    for (int& fd : fds) {
      fd = c.connect(port);
      if (fd < 0) return 4;
    }
    for (const int fd : fds) {
      // A server that has closed the connection already may refuse the text: that is as good.
      const bool sent = send(fd, "intruder", 8, MSG_NOSIGNAL) == 8 || errno == EPIPE || errno == ECONNRESET;
      const timeval bound{20, 0};  // a server that keeps the client fails the test rather than hangs it
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
      char byte = 0;
      const ssize_t received = recv(fd, &byte, 1, 0);
      const bool closedByServer = received == 0 || (received < 0 && errno == ECONNRESET);  // unread text: a reset
      if (!sent || !closedByServer) return 5;
    }
    return 0;
  });
  EXPECT_EQ(intruded, 0);
  EXPECT_TRUE(WaitForLine("warn\ttrace\t\"Trace server refused a client of user 65534\""));
  const int own = c.connect(port);
  ASSERT_GE(own, 0);
  ASSERT_EQ(send(own, "owner", 5, 0), 5);
  EXPECT_TRUE(WaitForLine("info\tSocket#0\t\"owner\""));
  for (const std::string& line : Lines()) EXPECT_EQ(line.find("intruder"), std::string::npos) << line;
  close(own);
}

INSTANTIATE_TEST_SUITE_P(Families, TraceServerClientTest,
                         ::testing::Values(ClientCase{"Ipv4", Connect, false},
                                           ClientCase{"Ipv6MappedIpv4", ConnectMapped, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The owner of a client is looked up where the kernel lists it, in its own notation, and only a
// live row speaks for it: a connection closed or being torn down is listed with uid 0 and inode 0
// whoever made it.
TEST(LoopbackPeerTest, OwnerIsFoundOnlyInALiveRowForTheExactEnds) {
  const std::string table =
      "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
      "tm->when retrnsmt   uid  timeout inode\n"
      "   0: 0000000000000000FFFF00000100007F:A1B2 0000000000000000FFFF00000100007F:10F8 01 00000000:00000000 "
      "00:00000000 00000000 65534        0 4242 1 0000000000000000 20 4 30 10 -1\n"
      "   1: 0100007F:10F8 0100007F:A1B2 01 00000000:00000000 00:00000000 00000000  1000        0 4243\n"
      // Closed at once (FIN_WAIT2), gone (TIME_WAIT), and an open row that no socket holds.
      "   2: 0100007F:C001 0100007F:10F8 05 00000000:00000000 00:00000000 00000000     0        0 0\n"
      "   3: 0100007F:C002 0100007F:10F8 06 00000000:00000000 03:00001770 00000000     0        0 0\n"
      "   4: 0100007F:C003 0100007F:10F8 01 00000000:00000000 00:00000000 00000000     0        0 0\n"
      // The ends of a connection gone, taken again by a live one listed after it.
      "   5: 0100007F:C004 0100007F:10F8 06 00000000:00000000 03:00001770 00000000     0        0 0\n"
      "   6: 0100007F:C004 0100007F:10F8 01 00000000:00000000 00:00000000 00000000  1001        0 4244\n";
  struct Lookup {
    const char* local;
    const char* remote;
    std::optional<uid_t> owner;
  };
  const Lookup lookups[] = {
      {"0000000000000000FFFF00000100007F:A1B2", "0000000000000000FFFF00000100007F:10F8", 65534},
      {"0100007F:10F8", "0100007F:A1B2", 1000},
      {"0100007F:A1B2", "0100007F:10F8", std::nullopt},  // ends swapped: the server's own socket
      {"0000000000000000FFFF00000100007F:A1B3", "0000000000000000FFFF00000100007F:10F8", std::nullopt},
      {"0100007F:C001", "0100007F:10F8", std::nullopt},
      {"0100007F:C002", "0100007F:10F8", std::nullopt},
      {"0100007F:C003", "0100007F:10F8", std::nullopt},
      {"0100007F:C004", "0100007F:10F8", 1001},
  };
  for (const Lookup& lookup : lookups) {
    std::istringstream text(table);
    EXPECT_EQ(kalvex::trace::OwnerInTable(text, lookup.local, lookup.remote), lookup.owner) << lookup.local;
  }
  std::istringstream truncated("heading only\n   0: 0100007F:10F8\n");
  EXPECT_EQ(kalvex::trace::OwnerInTable(truncated, "0100007F:10F8", "0100007F:A1B2"), std::nullopt);
}

// The holder of a port is the live listening row's owner, whatever address it listens on.
TEST(LoopbackPeerTest, PortHolderIsTheOwnerOfTheListeningRow) {
  const std::string table =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 0100007F:10F8 0100007F:C001 06 00000000:00000000 03:00001770 00000000     0        0 0\n"
      "   1: 0100007F:C002 0100007F:10F8 01 00000000:00000000 00:00000000 00000000  1000        0 4243\n"
      "   2: 00000000:10F8 00000000:0000 0A 00000000:00000000 00:00000000 00000000 65534        0 4244\n"
      "   3: 0100007F:10F9 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1001        0 4245\n";
  const std::pair<std::uint16_t, std::optional<uid_t>> ports[] = {{0x10F8, 65534}, {0x10F9, 1001}, {0xC002, std::nullopt}};
  for (const auto& [port, owner] : ports) {
    std::istringstream text(table);
    EXPECT_EQ(kalvex::trace::ListenerInTable(text, port), owner) << port;
  }
}

// Another user fills the kernel's table with connections that each send a line and close at
// once: by the time the server looks, the row left names no one (uid 0, as root's would), and no
// such line may land in the trace.
TEST_F(TraceServerTest, ClientsThatCloseAtOnceAreRefused) {
  if (const std::string why = platform::fs::testing::OtherUserUnavailable(); !why.empty()) GTEST_SKIP() << why;
  ASSERT_EQ(KALVEX_start_trace(), 1);
  const std::uint16_t port = kalvex_trace_server_wait_listening(30000);
  ASSERT_NE(port, 0);
  constexpr int kBurst = 40;
  const std::optional<int> intruded = platform::fs::testing::RunAsOtherUser([&] {
    for (int i = 0; i < kBurst; ++i) {
      const int fd = Connect(port);
      if (fd < 0) return 4;
      const bool sent = send(fd, "intruder", 8, MSG_NOSIGNAL) == 8;
      close(fd);
      if (!sent) return 5;
    }
    return 0;
  });
  EXPECT_EQ(intruded, 0);
  // The server takes connections in turn: once the owner's line is in, every intruder was judged.
  const int own = Connect(port);
  ASSERT_GE(own, 0);
  ASSERT_EQ(send(own, "owner", 5, 0), 5);
  EXPECT_TRUE(WaitForLine("info\tSocket#0\t\"owner\""));
  for (const std::string& line : Lines()) EXPECT_EQ(line.find("intruder"), std::string::npos) << line;
  close(own);
}

// Another user listens on the trace port first: the user is told plainly, on the console and in
// the trace, that the port is held and by whom, so no client of theirs is pointed at it.
TEST_F(TraceServerTest, PortHeldByAnotherUserIsToldWithItsHolder) {
  if (const std::string why = platform::fs::testing::OtherUserUnavailable(); !why.empty()) GTEST_SKIP() << why;
  platform::fs::testing::OtherUserPeer holder([] {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 4) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return 0;
    }
    return static_cast<int>(ntohs(address.sin_port));
  });
  const std::optional<int> port = holder.Acted();
  ASSERT_TRUE(port.has_value() && *port != 0) << "the other user could not listen";
  kalvex_trace_settings().port = static_cast<std::uint16_t>(*port);
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(KALVEX_start_trace(), 1);
  EXPECT_EQ(kalvex_trace_server_wait_listening(30000), 0);
  const std::string console = ::testing::internal::GetCapturedStdout();
  const std::string told = "The trace port " + std::to_string(*port) + " is held by another program (uid " +
                           std::to_string(platform::fs::testing::kOtherUser);
  EXPECT_NE(console.find(told), std::string::npos) << console;
  bool traced = false;
  for (const std::string& line : Lines()) traced = traced || line.find("error\ttrace\t\"" + told) != std::string::npos;
  EXPECT_TRUE(traced) << "no trace line tells the port is held";
}

TEST_F(TraceServerTest, SeventeenthClientIsClosed) {
  ASSERT_EQ(KALVEX_start_trace(), 1);
  const std::uint16_t port = kalvex_trace_server_wait_listening(30000);
  ASSERT_NE(port, 0);
  std::vector<int> clients;
  for (int i = 0; i < 16; ++i) {
    clients.push_back(Connect(port));
    const std::string text = "c" + std::to_string(i);
    ASSERT_EQ(send(clients.back(), text.c_str(), text.size(), 0), static_cast<ssize_t>(text.size()));
    ASSERT_TRUE(WaitForLine("info\tSocket#" + std::to_string(i) + "\t\"" + text + "\""));
  }
  const int extra = Connect(port);
  ASSERT_GE(extra, 0);
  char byte = 0;
  EXPECT_EQ(recv(extra, &byte, 1, 0), 0);  // the server closed it
  close(extra);
  for (int client : clients) close(client);
}

TEST_F(TraceServerTest, IdleServerUsesNoCpuAndStopsWithTracing) {
  ASSERT_EQ(KALVEX_start_trace(), 1);
  ASSERT_NE(kalvex_trace_server_wait_listening(30000), 0);
  const int tid = kalvex_trace_server_tid();
  ASSERT_GT(tid, 0);
  auto ticks = [tid] {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int index = 3; index <= 15 && fields >> field; ++index) {
      if (index == 14) utime = std::stoll(field);
      if (index == 15) stime = std::stoll(field);
    }
    return utime + stime;
  };
  const long long before = ticks();
  std::this_thread::sleep_for(std::chrono::seconds(1));  // measuring idleness takes a quiet second
  EXPECT_LE(ticks() - before, 2);
  EXPECT_EQ(KALVEX_stop_trace(), 1);
  EXPECT_EQ(kalvex_trace_server_tid(), 0);  // the thread ended with tracing
}

}  // namespace
