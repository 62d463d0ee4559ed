// The tools page's GPIO buttons end to end: the device "\\.\MODEMRESET" served by the reset
// driver's stand-in in the stand-in root, its record of the control codes, the messages.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "modem_gui/src/tools/dev_tools_ids.h"
#include "testing/peer_process.h"
#include "tools_fixture.h"

namespace quorvane::testing {
namespace {

namespace ids = dev_tools;

class GpioTest : public ToolsPageTest {
 protected:
  // The driver, refusing the codes given; false when it did not come up.
  bool StartDriver(std::vector<std::string> refused = {}) {
    std::vector<std::string> args = {"--journal", Journal().string()};
    // A refused code gets a --refuse of its own, so one driver can refuse several.
    for (const std::string& code : refused) {
      args.push_back("--refuse");
      args.push_back(code);
    }
    driver_ = std::make_unique<korvo::testing::PeerProcess>(
        "korvo_modemreset", args, korvo::testing::PeerOptions().PipedInput().PipedOutput());
    // Waiting for the ready line keeps a press from coming before the device is served. No line at
    // all becomes an empty string and so counts as not started.
    return driver_->ReadLine().value_or("").rfind("ready ", 0) == 0;
  }
  // Closing its input ends the driver once its journal is complete.
  void EndDriver() {
    driver_->EndByClosingInput(std::chrono::seconds(5));
    driver_.reset();
  }
  fs::path Journal() const { return root_.path() / "modemreset.journal"; }

  std::unique_ptr<korvo::testing::PeerProcess> driver_;
};

struct GpioCase {
  const char* name;
  void (DevToolsPage::*press)();
  std::vector<std::string> refused;
  std::vector<int> answers;
  std::string journal;
  std::vector<std::u16string> messages;
  std::vector<std::string> history;
  bool rescan;
  // The information icon on every message, except the failures of power on and off.
  std::vector<MessageIcon> icons;
};

constexpr MessageIcon kInformation = MessageIcon::kInformation;

TEST_F(GpioTest, EachButtonSendsItsControlCodeAndReportsTheDriversAnswer) {
  const char16_t* question = u"Are you sure to reset modem?";
  // On, off and reset differ in the control code they send: 0x0A002804, 0x0A002808 and 0x0A00280C.
  // Off and reset are followed by a device rescan even when the driver refuses, on by none.
  // Answering No to the reset question ends the press before a code, a history line or a rescan.
  const GpioCase cases[] = {
      {"on", &DevToolsPage::OnGpioOn, {}, {}, "0x0A002804 in=0 out=0 -> done\n",
       {u"GPIO ON modem command send Successful!"}, {"DEVTOOlS MODEM ON(GPIO) Button  "}, false, {kInformation}},
      {"off", &DevToolsPage::OnGpioOff, {}, {}, "0x0A002808 in=0 out=0 -> done\n",
       {u"GPIO OFF modem command send Successful!"}, {"DEVTOOlS MODEM OFF(GPIO) Button  "}, true, {kInformation}},
      {"reset, yes", &DevToolsPage::OnGpioReset, {}, {kIdYes}, "0x0A00280C in=0 out=0 -> done\n",
       {question, u"GPIO reset modem command send Successful!"}, {"DEVTOOlS RESET MODEM(GPIO) Button  "}, true,
       {kInformation, kInformation}},
      {"reset, no", &DevToolsPage::OnGpioReset, {}, {kIdNo}, "", {question}, {}, false, {kInformation}},
      // A driver that refuses the request did not switch the modem.
      {"on refused", &DevToolsPage::OnGpioOn, {"0x0A002804"}, {}, "0x0A002804 in=0 out=0 -> refused 31\n",
       {u"GPIO ON modem command send FAILED!"}, {"DEVTOOlS MODEM ON(GPIO) Button  "}, false, {MessageIcon::kNone}},
      {"off refused", &DevToolsPage::OnGpioOff, {"0x0A002808"}, {}, "0x0A002808 in=0 out=0 -> refused 31\n",
       {u"GPIO OFF modem command send FAILED!"}, {"DEVTOOlS MODEM OFF(GPIO) Button  "}, true, {MessageIcon::kNone}},
      {"reset refused", &DevToolsPage::OnGpioReset, {"0x0A00280C"}, {kIdYes}, "0x0A00280C in=0 out=0 -> refused 31\n",
       {question, u"GPIO reset modem command send FAILED!"}, {"DEVTOOlS RESET MODEM(GPIO) Button  "}, true,
       {kInformation, kInformation}},
  };
  for (const GpioCase& test : cases) {
    SCOPED_TRACE(test.name);
    fs::remove(Journal());
    fs::remove(folder_ / "btnHistoryLog.txt");
    ASSERT_TRUE(StartDriver(test.refused));
    // An accepted press locks the page's switching buttons until their timer fires, which no case
    // here lets happen. Dropping the page makes Page() build a new, unlocked one; otherwise the
    // next press would just be told to wait.
    page_.reset();
    desktop_.messages.clear();
    desktop_.runs.clear();
    desktop_.answers.assign(test.answers.begin(), test.answers.end());
    pauses_.clear();
    (Page().*test.press)();
    // The driver has to end before its journal is read, since the record is complete just then.
    EndDriver();
    EXPECT_EQ(ReadText(Journal()), test.journal);
    EXPECT_EQ(Messages(), test.messages);
    EXPECT_EQ(Icons(), test.icons);
    EXPECT_EQ(History(), test.history);
    if (test.rescan) {
      EXPECT_EQ(desktop_.runs, (std::vector<std::pair<std::string, bool>>{{"devcon64.exe rescan CDC MBIM", true}}));
      EXPECT_EQ(pauses_, std::vector<int>{500});
    } else {
      EXPECT_TRUE(desktop_.runs.empty());
    }
    // A history line marks an accepted press, which starts the seven-second switching timer. The
    // reset answered No has none, so no timer is demanded of it.
    if (!test.history.empty()) {
      EXPECT_EQ(desktop_.timers, (std::map<int, unsigned>{{ids::kTimerSwitching, 7000}}));
    }
    desktop_.timers.clear();
  }
  // The GPIO object is shared by the cases' pages, so it still holds the outcome of the last case,
  // the refused reset: result 0 and the driver's error 31, as in its journal line.
  EXPECT_EQ(gpio_.lastResult(), 0);
  EXPECT_EQ(gpio_.lastControlError(), 31u);
}

TEST_F(GpioTest, WithoutTheDriverTheOpenFailsAndIsKept) {
  Page().OnGpioOn();
  EXPECT_EQ(Messages(), std::vector<std::u16string>{u"GPIO ON modem command send FAILED!"});
  EXPECT_EQ(Icons(), std::vector<MessageIcon>{MessageIcon::kNone});
  // 2 is Windows' ERROR_FILE_NOT_FOUND: with no driver there is no device to open, and the press
  // fails before a control code can be sent.
  EXPECT_EQ(gpio_.lastOpenError(), 2u);
}

}  // namespace
}  // namespace quorvane::testing
