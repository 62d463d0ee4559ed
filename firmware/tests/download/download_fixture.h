// The download adapter over the real stand-in library, with the real device library on the
// simulated modem: a core mediator of the tests that reboots through the device library and
// records the progress, a status-text box that records what it shows, .fls files made with
// the stand-in's generator, and the stand-in's journal read back.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "Varnholt/CWexbrandAdapter.h"
#include "Varnholt/WexbrandStatusTextBox.h"
#include "fls_format.h"
#include "mbn/tests/device_test_support.h"

namespace Korvo::Ostrand::testing {

namespace wa = BaseComponents::WexbrandAdapter;

// Answers the adapter as the firmware core does: message 1 reboots the current device through
// the device library (unless told not to), message 2 records the percentage.
class TestCoreMediator final : public Interfaces::Mendrake::IParvellMediator {
 public:
  int Receive(int message, void* payload) override;

  bool m_Reboot = true;
  std::vector<int> Percents();
  int Reboots();

 private:
  std::mutex m_Lock;
  std::vector<int> m_Percents;
  int m_Reboots = 0;
};

class RecordingStatusTextBox final : public wa::IStatusTextBox {
 public:
  void Show(const std::u16string& text, const std::u16string& caption) override;
  bool WaitForCount(std::size_t count);
  std::vector<std::string> Texts();

 private:
  std::mutex m_Lock;
  std::condition_variable m_Changed;
  std::vector<std::string> m_Texts;
};

// How often the download start was announced (the firmware dispatcher's side, here a count).
int DownloadStartNotices();

// One call of the stand-in: the fields of its journal line.
using WexbrandCall = std::vector<std::string>;

class DownloadTest : public DeviceLibraryTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The maker's modem whose reboot leads into download mode.
  void InstallDownloadModem();
  // Writes the stand-in's script into the root; call before CreateAdapter.
  void Script(const std::string& json);
  void CreateAdapter();

  std::string MakeFls(const std::string& name, const wexbrand::FlsFile& file);
  // Model "KM7360_ABCDEH1", version 1234.12_34, tag "OPERATOR_X", the given items.
  static wexbrand::FlsFile Image(std::vector<wexbrand::FlsItem> items, const std::string& version = "1234.12_34");

  std::vector<WexbrandCall> Calls(const std::string& entryPoint = "");
  // Waits until the stand-in's journal holds `count` lines of the entry point.
  bool WaitForCalls(const std::string& entryPoint, std::size_t count);

  IMBNDeviceManager* m_Manager = nullptr;
  TestCoreMediator m_Core;
  RecordingStatusTextBox m_Box;
  wa::IWexbrandAdapter* m_Adapter = nullptr;
};

}  // namespace Korvo::Ostrand::testing
