/*
 * Finds the simulated modem's download port, waits for the reboot that offers it and writes bytes
 * to it. The wait polls the modem's journal, and consumed_ remembers how many entries are used up,
 * so one reboot serves one boot. Write needs a successful Open first, while Reset goes through the
 * installed modem and not the port.
 */
#include "download_target.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/fs/paths.h"
#include "platform/mbn/backend/journal.h"
#include "platform/mbn/backend/simulated_modem.h"
#include "platform/text/codec.h"

namespace wexbrand {

namespace {

constexpr std::string_view kDevicePrefix = "\\\\.\\";
constexpr std::string_view kDownloadModeEnter = "DownloadModeEnter";
// A real library polls the bus for the boot loader; so does the stand-in, for files.
constexpr auto kPollInterval = std::chrono::milliseconds(5);

std::filesystem::path ModemJournal() { return mbn::ModemFolder() / "journal.log"; }

}  // namespace

DownloadTarget::~DownloadTarget() { Close(); }

std::optional<std::filesystem::path> DownloadTarget::DevicePath(std::string_view portName) {
  if (portName.substr(0, kDevicePrefix.size()) != kDevicePrefix) return std::nullopt;
  const std::string_view name = portName.substr(kDevicePrefix.size());
  // Only a single path component passes: \\.\COM5 gives dev/COM5 under the root, while \\.\a\b and
  // \\.\.. give nullopt.
  if (name.empty() || name.find_first_of("\\/") != std::string_view::npos || name == "." || name == "..") {
    return std::nullopt;
  }
  return platform::fs::RootFolder() / "dev" / std::string(name);
}

std::optional<std::size_t> DownloadTarget::WaitForDownloadMode(const std::filesystem::path& port, int waitMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    const auto entries = mbn::backend::ReadJournal(ModemJournal());
    for (std::size_t line = entries.size(); line > consumed_; --line) {
      if (entries[line - 1].operation != kDownloadModeEnter) continue;
      // The entry can be there before the port is: nothing is consumed, and the next poll looks
      // again.
      if (!std::filesystem::exists(port)) break;
      consumed_ = entries.size();
      return line;
    }
    // Checked after the look, so a waitMs of 0 still reads the journal once.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(kPollInterval);
  }
}

void DownloadTarget::ConsumeReboots() { consumed_ = mbn::backend::ReadJournal(ModemJournal()).size(); }

bool DownloadTarget::Open(const std::filesystem::path& port) {
  Close();
  fd_ = ::open(port.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  return fd_ >= 0;
}

bool DownloadTarget::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n <= 0) return false;
    // The system may take fewer bytes than asked, so the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void DownloadTarget::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool DownloadTarget::Reset(const std::string& firmwareText) {
  return mbn::InstalledModem()->ResetFromDownloadMode(platform::text::Utf8ToUtf16(firmwareText));
}

}  // namespace wexbrand
