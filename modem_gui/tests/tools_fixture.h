// The modem tools page over a window and desktop of the tests, with tool.ini and the button
// history as real files in a folder of the test, the real Tarnwell on a simulated modem, the
// real AT tool run in that folder, and the page's pauses recorded instead of taken.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fakes.h"
#include "modem_cmd/tests/quorvanecmd_fixture.h"
#include "modem_gui/src/shell/button_history.h"
#include "modem_gui/src/shell/public_data.h"
#include "modem_gui/src/shell/tool_ini.h"
#include "modem_gui/src/tools/dev_tools_page.h"
#include "platform/mbn/backend/journal.h"
#include "platform/mbn/backend/simulated_modem.h"
#include "platform/text/codec.h"
#include "testing/stand_in_root.h"

namespace quorvane::testing {

namespace fs = std::filesystem;

inline std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The history file's entries without their time stamps.
inline std::vector<std::string> HistoryEntries(const fs::path& file) {
  std::vector<std::string> entries;
  std::istringstream lines(ReadText(file));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    entries.push_back(line.size() > 18 ? line.substr(18) : line);  // "%Y%m%d-%H%M%S" and three blanks
  }
  return entries;
}

class ToolsPageTest : public ::testing::Test {
 protected:
  ToolsPageTest()
      : folder_(root_.path() / "work"),
        ini_(platform::text::Utf8ToUtf16(folder_.string()) + u"\\tool.ini"),
        history_(folder_ / "btnHistoryLog.txt", [] { return std::chrono::system_clock::from_time_t(0); }),
        mbim_(console_, history_) {
    fs::create_directories(folder_);
    EXPECT_TRUE(ini_.WriteDefaults());
    mbn::InstallModem(nullptr);
  }

  ToolsHost Host() {
    ToolsHost host = MachineToolsHost();
    host.currentFolder = [this] { return platform::text::Utf8ToUtf16(folder_.string()); };
    host.sleep = [this](int milliseconds) { pauses_.push_back(milliseconds); };
    host.configUsbProfile = [this] { return dialogChoice_; };
    return host;
  }

  // A page made after the test has written its tool.ini, started up.
  DevToolsPage& Page() {
    if (!page_) {
      page_ = std::make_unique<DevToolsPage>(view_, desktop_, ini_, history_, shared_, mbim_, gpio_, Host());
      page_->OnInitDialog();
      page_->Refresh();
    }
    return *page_;
  }

  void WriteScenario(const std::string& json) const {
    const fs::path folder = root_.path() / "dev" / "mbn";
    fs::create_directories(folder);
    std::ofstream(folder / "scenario.json") << json;
  }
  // The SetCommand entries of the modem's journal: service and payload hex.
  std::vector<std::pair<std::string, std::string>> SetCommands() const {
    std::vector<std::pair<std::string, std::string>> commands;
    for (const auto& entry : mbn::backend::ReadJournal(root_.path() / "dev" / "mbn" / "journal.log")) {
      if (entry.operation == "SetCommand") commands.emplace_back(entry.service, entry.payloadHex);
    }
    return commands;
  }
  std::vector<std::u16string> Messages() const { return desktop_.texts(); }
  std::vector<MessageIcon> Icons() const {
    std::vector<MessageIcon> icons;
    for (const ShownMessage& message : desktop_.messages) icons.push_back(message.icon);
    return icons;
  }
  std::vector<std::string> History() const { return HistoryEntries(folder_ / "btnHistoryLog.txt"); }

  // Takes the test's modem away once everything that used it is gone.
  struct ModemRelease {
    ~ModemRelease() { mbn::InstallModem(nullptr); }
  };

  korvo::testing::ScopedTempRoot root_;
  ModemRelease modemRelease_;
  fs::path folder_;
  ToolIni ini_;
  ButtonHistory history_;
  std::ostringstream console_;
  FakeView view_;
  FakeDesktop desktop_;
  PublicData shared_;
  // The library of this test alone: unloaded after the module, before the modem goes.
  quorvanecmd::testing::ShortTarnwellWaits tarnwell_;
  DesktopMbimModule mbim_;
  GpioControl gpio_;
  std::vector<int> pauses_;
  std::optional<UsbProfileChoice> dialogChoice_;
  std::unique_ptr<DevToolsPage> page_;
};

}  // namespace quorvane::testing
