// The USB-profile dialog: the command it generates from its inputs, the boxes it fills from the
// command tool.ini keeps, and a hand-edited command too short to read refused with a message.
#include <gtest/gtest.h>

#include "fakes.h"
#include "modem_gui/src/tools/dev_tools_ids.h"
#include "modem_gui/src/tools/usb_profile_dialog.h"
#include "platform/text/codec.h"
#include "testing/stand_in_root.h"

namespace quorvane::testing {
namespace {

namespace ids = usb_profile_dialog;

// One dialog object serves every row of a table test, so each loop has to set or clear whatever
// the previous row could leave behind.
class UsbProfileDialogTest : public ::testing::Test {
 protected:
  // This must name the same file as root_.path() / "tool.ini", which the start-up test removes
  // between rows.
  UsbProfileDialogTest()
      : ini_(platform::text::Utf8ToUtf16(root_.path().string()) + u"\\tool.ini"), dialog_(view_, desktop_, ini_) {}

  // The order of these members matters: ini_ takes its path from root_, and dialog_ is handed the
  // view, the desktop and the ini, so root_ stays first and dialog_ last.
  korvo::testing::ScopedTempRoot root_;
  ToolIni ini_;
  FakeView view_;
  FakeDesktop desktop_;
  UsbProfileDialog dialog_;
};

struct GenerateCase {
  // Index into the type list SSIC, USB: 0 puts USBPOW_ID_SSIC into the command and 1 puts
  // USBPOW_ID_DEFAULT.
  int type;
  // Text, not a number: it is placed as it stands before ACM, so "2" gives MBIM;2ACM and an empty
  // box gives MBIM;ACM.
  const char16_t* count;
  const char16_t* vendor;
  const char16_t* product;
  const char16_t* command;
};

TEST_F(UsbProfileDialogTest, GenerateBuildsTheCommandFromTheBoxes) {
  const GenerateCase cases[] = {
      {0, u"2", u"0x1234", u"0x5678",
       u"at@usbmwtestfw:usb_profile_Set_nvm_configuration(USBPOW_ID_SSIC,\"MBIM;2ACM\",\"\",0x1234,\"0000\",0x5678,"
       u"\"0000\")"},
      {1, u"3", u"0x4B56", u"0x0736",
       u"at@usbmwtestfw:usb_profile_Set_nvm_configuration(USBPOW_ID_DEFAULT,\"MBIM;3ACM\",\"\",0x4B56,\"0000\",0x0736,"
       u"\"0000\")"},
      // Taken as typed.
      {1, u"", u"", u"",
       u"at@usbmwtestfw:usb_profile_Set_nvm_configuration(USBPOW_ID_DEFAULT,\"MBIM;ACM\",\"\",,\"0000\",,\"0000\")"},
  };
  for (const GenerateCase& test : cases) {
    view_.SetSelection(ids::kType, test.type);
    view_.SetText(ids::kAcmCount, test.count);
    view_.SetText(ids::kVendorId, test.vendor);
    view_.SetText(ids::kProductId, test.product);
    dialog_.OnGenerate();
    EXPECT_EQ(dialog_.command(), test.command);
    EXPECT_EQ(dialog_.acmCount(), test.count);
    EXPECT_EQ(view_.GetText(ids::kCommand), test.command);
  }
}

struct StoredCase {
  const char* name;
  // An empty string differs from nullptr: the key is then written with no value and the default
  // profile is expected, while without the file the boxes stay empty.
  const char16_t* atConfig;  // nullptr: no tool.ini at all
  int type;
  const char16_t* vendor;
  const char16_t* product;
  const char16_t* count;
  std::vector<std::u16string> messages;
};

TEST_F(UsbProfileDialogTest, StartUpFillsTheBoxesFromTheStoredCommand) {
  const std::u16string tooFew =
      u"The USB profile command in tool.ini has too few fields; the default profile is shown.";
  // The expected values fit comma-separated fields counted from the end, vendor fourth from last
  // and product second from last. So at@x,y,z,w gives at@x and z, while MBIM;4ACM,0x1 has only two
  // fields and falls back to the default.
  const StoredCase cases[] = {
      {"no tool.ini", nullptr, 0, u"", u"", u"", {}},
      {"no stored command: the default", u"", 1, u"0x4B56", u"0x0736", u"3", {}},
      {"generated SSIC", u"at@usbmwtestfw:usb_profile_Set_nvm_configuration(USBPOW_ID_SSIC,\"MBIM;2ACM\",\"\",0x1234,"
                         u"\"0000\",0x5678,\"0000\")",
       0, u"0x1234", u"0x5678", u"2", {}},
      {"generated USB", u"at@usbmwtestfw:usb_profile_Set_nvm_configuration(USBPOW_ID_DEFAULT,\"MBIM;1ACM\",\"\",0xAAAA,"
                        u"\"0000\",0xBBBB,\"0000\")",
       1, u"0xAAAA", u"0xBBBB", u"1", {}},
      {"hand-edited, too few fields", u"at@usbmwtestfw:MBIM;4ACM,0x1", 1, u"0x4B56", u"0x0736", u"3", {tooFew}},
      {"hand-edited, no MBIM or ACM", u"at@x,y,z,w", 1, u"at@x", u"z", u"", {}},
  };
  for (const StoredCase& test : cases) {
    SCOPED_TRACE(test.name);
    std::filesystem::remove(root_.path() / "tool.ini");
    if (test.atConfig != nullptr) {
      EXPECT_TRUE(ini_.Write(u"devToolsDialog", u"atConfig", test.atConfig));
    }
    // Without this a box the dialog never fills could pass on the previous row's text, and the
    // type list could hold older entries.
    view_.controls.clear();
    desktop_.messages.clear();
    dialog_.OnInitDialog();
    EXPECT_EQ(view_.controls[ids::kType].items, (std::vector<std::u16string>{u"SSIC", u"USB"}));
    EXPECT_EQ(view_.GetSelection(ids::kType), test.type);
    EXPECT_EQ(view_.GetText(ids::kVendorId), test.vendor);
    EXPECT_EQ(view_.GetText(ids::kProductId), test.product);
    EXPECT_EQ(view_.GetText(ids::kAcmCount), test.count);
    std::vector<std::u16string> messages;
    for (const ShownMessage& message : desktop_.messages) messages.push_back(message.text);
    EXPECT_EQ(messages, test.messages);
  }
}

TEST_F(UsbProfileDialogTest, BackToDefaultLeavesAnEmptyCommandForOk) {
  view_.SetText(ids::kAcmCount, u"2");
  dialog_.OnGenerate();
  // Guards the checks below: an empty command after the reset proves something only if there was
  // one before it.
  ASSERT_FALSE(dialog_.command().empty());
  dialog_.OnBackToDefault();
  // The boxes show the default profile while the command stays empty, the same pairing the
  // start-up test expects for an empty stored command.
  EXPECT_EQ(dialog_.command(), u"");
  EXPECT_EQ(dialog_.acmCount(), u"3");
  EXPECT_EQ(view_.GetText(ids::kCommand), u"");
  EXPECT_EQ(view_.GetText(ids::kVendorId), u"0x4B56");
  EXPECT_EQ(view_.GetText(ids::kProductId), u"0x0736");
  EXPECT_EQ(view_.GetSelection(ids::kType), 1);
}

}  // namespace
}  // namespace quorvane::testing
