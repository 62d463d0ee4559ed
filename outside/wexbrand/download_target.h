// The modem as the stand-in reaches it: the download port that the simulated modem offers in
// its download mode, the modem's journal that shows the reboot which put it there, and the
// reset that ends that mode with the flashed firmware.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace wexbrand {

class DownloadTarget {
 public:
  DownloadTarget() = default;
  ~DownloadTarget();
  DownloadTarget(const DownloadTarget&) = delete;
  DownloadTarget& operator=(const DownloadTarget&) = delete;

  // A device name "\\.\<name>" is the device <root>/dev/<name>; nullopt for any other name.
  static std::optional<std::filesystem::path> DevicePath(std::string_view portName);

  // Waits up to waitMs for the modem to be in download mode through a reboot that no earlier
  // boot used: the port present and a download-mode entry in the modem's journal after the
  // last one consumed. The journal line of that entry (from 1), which this boot consumes.
  std::optional<std::size_t> WaitForDownloadMode(const std::filesystem::path& port, int waitMs);
  // Forgets the reboot seen so far, as the modem's boot window passes with a failed boot.
  void ConsumeReboots();

  bool Open(const std::filesystem::path& port);
  bool IsOpen() const { return fd_ >= 0; }
  bool Write(std::string_view bytes);
  void Close();

  // The modem leaves download mode with the firmware text (empty: keeps its own). False when
  // no modem was in download mode.
  static bool Reset(const std::string& firmwareText);

 private:
  std::size_t consumed_ = 0;  // modem journal entries already looked at by a boot
  int fd_ = -1;
};

}  // namespace wexbrand
