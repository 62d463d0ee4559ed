// Devices by name through a driver of the test's own on the socket in a fresh stand-in root: the
// request's bytes, the answer bounded by the caller's room, a driver that goes away, and names
// that are not device names.
#include "platform/device/device_io.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <thread>

#include "platform/device/device_wire.h"
#include "platform/device/socket_io.h"
#include "platform/error/last_error.h"
#include "platform/fs/paths.h"
#include "platform/kernel_object.h"
#include "testing/stand_in_root.h"

namespace platform::device {
namespace {

// Listens on <root>/dev/<name> before it is handed out; answers one open with `answer` (raw
// bytes, so a test can send what no driver should), or hangs up when there is none.
class OneShotDriver {
 public:
  OneShotDriver(const char* name, std::optional<std::vector<std::uint8_t>> answer) {
    const std::string path = (fs::StandInFolder("dev").path() / name).string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener_, 1), 0);
    thread_ = std::thread([this, answer = std::move(answer)] {
      int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      request_ = ReadRequest(&ReadExactlyFromSocket, &client);
      if (answer) SendAllToSocket(client, *answer);
      ::close(client);
    });
  }
  ~OneShotDriver() {
    Join();
    ::close(listener_);
  }
  // Waits for the driver to finish its one open.
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  // What the driver was asked (after Join).
  const std::optional<ControlRequest>& request() const { return request_; }

 private:
  int listener_ = -1;
  std::thread thread_;
  std::optional<ControlRequest> request_;
};

TEST(DeviceIo, ControlRequestCarriesCodeAndInputAndTheAnswerIsBoundedByTheCallersRoom) {
  korvo::testing::ScopedTempRoot root;
  ControlAnswer answer;
  answer.done = true;
  answer.output = {1, 2, 3, 4, 5, 6};  // more than the caller has room for
  OneShotDriver driver("GADGET", EncodeAnswer(answer));
  HANDLE device = OpenDevice("\\\\.\\GADGET");
  ASSERT_NE(device, nullptr);
  const std::uint8_t input[] = {0xAA, 0xBB};
  std::uint8_t output[4] = {};
  DWORD returned = 99;
  EXPECT_TRUE(DeviceIoControl(device, ControlCode(0x0A00, 0xA01, kMethodBuffered, kFileAnyAccess), input,
                              sizeof input, output, sizeof output, &returned));
  EXPECT_EQ(returned, 4u);
  EXPECT_EQ(std::vector<std::uint8_t>(output, output + 4), (std::vector<std::uint8_t>{1, 2, 3, 4}));
  CloseHandle(device);
  driver.Join();
  ASSERT_TRUE(driver.request().has_value());
  EXPECT_EQ(driver.request()->code, 0x0A002804u);
  EXPECT_EQ(driver.request()->input, (std::vector<std::uint8_t>{0xAA, 0xBB}));
  EXPECT_EQ(driver.request()->outputCapacity, 4u);
}

TEST(DeviceIo, DriversRefusalAndADriverThatHangsUpAreFailures) {
  korvo::testing::ScopedTempRoot root;
  ControlAnswer refusal;
  refusal.error = 31;
  const std::pair<const char*, std::optional<std::vector<std::uint8_t>>> drivers[] = {
      {"\\\\.\\REFUSER", EncodeAnswer(refusal)},
      {"\\\\.\\HANGUP", std::nullopt},
      {"\\\\.\\GARBLED", std::vector<std::uint8_t>{7, 0, 0, 0}},  // a result that is neither 0 nor 1, cut short
  };
  const DWORD expected[] = {31, 1167, 1167};
  for (std::size_t i = 0; i < std::size(drivers); ++i) {
    SCOPED_TRACE(drivers[i].first);
    OneShotDriver driver(drivers[i].first + 4, drivers[i].second);
    HANDLE device = OpenDevice(drivers[i].first);
    ASSERT_NE(device, nullptr);
    DWORD returned = 99;
    EXPECT_FALSE(DeviceIoControl(device, 0x0A002808, nullptr, 0, nullptr, 0, &returned));
    EXPECT_EQ(error::GetLastError(), expected[i]);
    EXPECT_EQ(returned, 0u);
    CloseHandle(device);
  }
}

TEST(DeviceIo, OnlyDeviceNamesOfPresentDevicesOpen) {
  korvo::testing::ScopedTempRoot root;
  const std::pair<const char*, DWORD> cases[] = {
      {"\\\\.\\NOBODY", ERROR_FILE_NOT_FOUND}, {"\\\\.\\", ERROR_INVALID_NAME},
      {"\\\\.\\..", ERROR_INVALID_NAME},       {"\\\\.\\a\\b", ERROR_INVALID_NAME},
      {"\\\\.\\a/b", ERROR_INVALID_NAME},      {"MODEMRESET", ERROR_INVALID_NAME},
  };
  for (const auto& [name, error] : cases) {
    EXPECT_EQ(OpenDevice(name), nullptr) << name;
    EXPECT_EQ(error::GetLastError(), error) << name;
  }
}

}  // namespace
}  // namespace platform::device
