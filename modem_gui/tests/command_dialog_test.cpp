// The trace command dialog's logic: the stored command shown whole, the typing limit, SAVE
// taking the edit's text with its button history lines (CANCEL is the window's own: it takes
// nothing), and the keys it swallows.
#include <gtest/gtest.h>

#include <fstream>

#include "fake_command_dialog.h"
#include "modem_gui/src/dialogs/command_dialog.h"
#include "platform/text/codec.h"
#include "testing/stand_in_root.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
namespace ids = command_dialog;
using testing::FakeCommandView;

class CommandDialogTest : public ::testing::Test {
 protected:
  CommandDialogTest()
      : ini_(platform::text::Utf8ToUtf16(root_.path().string()) + u"\\tool.ini"),
        history_(root_.path() / "btnHistoryLog.txt", [] { return std::chrono::system_clock::from_time_t(0); }) {}
  std::string History() const {
    std::ifstream file(root_.path() / "btnHistoryLog.txt");
    return std::string(std::istreambuf_iterator<char>(file), {});
  }

  korvo::testing::ScopedTempRoot root_;
  ToolIni ini_;
  ButtonHistory history_;
  FakeCommandView view_;
  ConfigBPlogComandDialog dialog_{ini_, history_};
};

TEST_F(CommandDialogTest, StoredCommandIsShownUpToTheIniCapacityAndTypingIsLimited) {
  // Longer than the typing limit but inside the ini capacity: shown whole; past the capacity: cut.
  const std::pair<std::size_t, std::size_t> cases[] = {{0, 0}, {1500, 1500}, {2047, 2047}, {3000, 2047}};
  for (const auto& [stored, shown] : cases) {
    SCOPED_TRACE(stored);
    EXPECT_TRUE(ini_.Write(u"logDialogConfig", u"bplogSendCommand", std::u16string(stored, u'x')));
    dialog_.OnInitDialog(view_);
    EXPECT_EQ(view_.GetText(ids::kCommand), std::u16string(shown, u'x'));
    EXPECT_EQ(view_.limits.at(ids::kCommand), 1024u);
    EXPECT_FALSE(view_.ended.has_value());
  }
}

TEST_F(CommandDialogTest, SaveTakesTheEditsTextAndEndsWithSave) {
  EXPECT_TRUE(ini_.Write(u"logDialogConfig", u"bplogSendCommand", u"at+old"));
  EXPECT_EQ(testing::RunCommandDialog(dialog_, view_, u"at+xsystrace=1,\"\u00E9\""), ids::kSave);
  EXPECT_EQ(dialog_.command(), u"at+xsystrace=1,\"\u00E9\"");
  EXPECT_EQ(view_.ended, ids::kSave);
  const std::string stamp = History().substr(0, 15);
  EXPECT_EQ(History(), stamp + "   GetPrivateProfileString  \n\n" + stamp + "   at+old \n\n" + stamp +
                           "   ConfigBPlogComandDialog  \n\n" + stamp + "   at+xsystrace=1,\"\xC3\xA9\" \n\n");
  // The dialog never writes tool.ini: the page does, after SAVE.
  EXPECT_EQ(ini_.Read(u"logDialogConfig", u"bplogSendCommand", 2048), u"at+old");
}

TEST_F(CommandDialogTest, EnterAndEscapeAreSwallowed) {
  const std::pair<int, bool> keys[] = {{13, true}, {27, true}, {'a', false}, {9, false}, {32, false}};
  for (const auto& [key, swallowed] : keys) EXPECT_EQ(ConfigBPlogComandDialog::SwallowsKey(key), swallowed) << key;
}

}  // namespace
}  // namespace quorvane
