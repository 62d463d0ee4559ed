// The modem tools page and the USB-profile dialog under a display server of the tests: controls
// with their ids, texts, visibility and enabled state, the page kept out of the tree, and a
// screenshot of each in the build folder.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/evtloop.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>

#include <filesystem>

#include "modem_gui/src/log/log_page_ids.h"
#include "modem_gui/src/tools/dev_tools_ids.h"
#include "modem_gui/src/ui/main_frame.h"
#include "modem_gui/src/ui/usb_profile_dialog_view.h"
#include "testing/stand_in_root.h"
#include "wx_test_support.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
namespace ids = dev_tools;
using testing::Pump;
using testing::RunTool;
using testing::Screenshot;

// A row of ExpectControls(), filled in the order id, label, shown, enabled. The label's first
// character is read without a null check, so a row that leaves the text unchecked must give "" and
// not nullptr.
struct Expected {
  int id;
  const char* label;  // "" when not checked
  bool shown;
  bool enabled;
};

// Finds each control by id at any depth below the window and compares it with its row. The ASSERT
// leaves only this function: after a missing control the remaining rows are not checked, but the
// calling test goes on.
void ExpectControls(wxWindow* window, const std::vector<Expected>& controls) {
  for (const Expected& c : controls) {
    // The rows share the same EXPECT lines, so the id in the trace is what tells which control
    // failed.
    SCOPED_TRACE(c.id);
    wxWindow* control = window->FindWindow(c.id);
    ASSERT_NE(control, nullptr);
    // An edit's content is its value, not its label, so the two kinds are compared through
    // different calls.
    if (auto* edit = dynamic_cast<wxTextCtrl*>(control)) {
      if (c.label[0] != '\0') {
        EXPECT_EQ(edit->GetValue(), c.label);
      }
    } else if (c.label[0] != '\0') {
      EXPECT_EQ(control->GetLabel(), c.label);
    }
    // Both calls give the control's own flags, whatever its parents are. A row with false for
    // shown therefore means that the control itself was hidden, not just the panel around it.
    EXPECT_EQ(control->IsShown(), c.shown);
    EXPECT_EQ(control->IsThisEnabled(), c.enabled);
  }
}

class ToolsSmoke : public testing::WxAppSuite {
 protected:
  // A member, so the folder exists before the test body builds the frame and is still there when
  // the body ends.
  korvo::testing::ScopedTempRoot root_;
};

TEST_F(ToolsSmoke, ToolsPageIsBuiltHiddenWithItsGroupsAndTheUsbProfileDialogGenerates) {
  // wxWidgets deletes a top-level window itself after Destroy(), so the frame is held by a plain
  // pointer and must not be deleted or put on the stack.
  auto* frame = new MainFrame(platform::text::Utf8ToUtf16(root_.path().string()));
  // Answers OK to every message passed to it. Both desktops get the hook before Start(), so a
  // message raised while starting already finds its answer.
  auto answerOk = [](const std::u16string&, MessageButtons) { return kIdOk; };
  frame->desktop().messageHook = answerOk;
  frame->toolsDesktop().messageHook = answerOk;
  frame->SetSize(1000, 740);
  frame->Show();
  frame->Start();
  Pump();

  // Made with the window, but the tree offers no way to it.
  EXPECT_FALSE(frame->toolsPanel().IsShown());
  auto* tree = dynamic_cast<wxTreeCtrl*>(frame->FindWindow(kTree));
  ASSERT_NE(tree, nullptr);
  // The count covers the whole tree, so an added entry of any kind fails here, not only one for
  // the tools page.
  EXPECT_EQ(tree->GetCount(), 1u);

  // Shown here only to look at it, as the tree would if it had the entry.
  frame->toolsPage().Refresh();
  // The log page is hidden before the tools panel is shown, and Layout() comes after both, so that
  // it works with the final visibility.
  frame->FindWindow(log_page::kDialog)->Hide();
  frame->toolsPanel().Show();
  frame->Layout();
  Pump();
  ExpectControls(&frame->toolsPanel(),
                 {{ids::kMbimGroup, "MBIM", true, true},
                  {ids::kMbimSteps, "Steps of Configurate ACM port:", true, true},
                  {ids::kMbim, "MBIM", true, true},
                  {ids::kMbimAcm, "MBIM+3ACM", true, true},
                  {ids::kResetModem, "RESET MODEM", true, true},
                  {ids::kConfigUsbProfile, "CONFIG USB PROFILE", true, true},
                  {ids::kMbimHelp, "", true, true},
                  {ids::kUsbProfileCommand, "", true, true},
                  {ids::kGpioGroup, "GPIO Control", false, true},
                  {ids::kGpioOn, "MODEM ON(GPIO)", false, true},
                  {ids::kGpioOff, "MODEM OFF(GPIO)", false, true},
                  {ids::kGpioReset, "RESET MODEM(GPIO)", false, true},
                  {ids::kGpioHelp, "", false, true},
                  {ids::kCoreDumpGroup, "Core Dump", false, true},
                  {ids::kCoreDumpType, "", false, false},
                  {ids::kConfigure, "CONFIGURE", false, false},
                  {ids::kTriggerCoreDump, "TRIGGER CORE DUMP", false, false},
                  {ids::kCoreDumpHelp, "", false, true},
                  {ids::kAtPortNote, "Please choose AT Comport in MainUI. Otherwise you cannot use some functions.",
                   false, true}});
  auto* help = dynamic_cast<wxTextCtrl*>(frame->FindWindow(ids::kMbimHelp));
  ASSERT_NE(help, nullptr);
  EXPECT_FALSE(help->IsEditable());
  // Only the beginning of the help text is compared; the rest can change without failing here.
  EXPECT_TRUE(help->GetValue().StartsWith("1. Default USB profile: PID 0x0736, VID 0x4B56, USB, 3ACM."));
  auto* command = dynamic_cast<wxTextCtrl*>(frame->FindWindow(ids::kUsbProfileCommand));
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->GetValue(), "at@ command of config USB profile: default (PID 0x0736, VID 0x4B56, USB profile 3ACM)");
  EXPECT_FALSE(command->IsEditable());
  auto* type = dynamic_cast<wxChoice*>(frame->FindWindow(ids::kCoreDumpType));
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(type->GetCount(), 4u);
  EXPECT_EQ(type->GetStringSelection(), "SSIC OFFLINE");
  EXPECT_EQ(frame->FindWindow(ids::kMbim)->GetToolTipText(), "Disable all ACM port");
  // The widths are compared with each other and not with a number, so the check holds whatever
  // size the font gives the buttons.
  EXPECT_EQ(frame->FindWindow(ids::kMbim)->GetSize().GetWidth(), frame->FindWindow(ids::kMbimAcm)->GetSize().GetWidth());

  // The captions in their font, the edits in theirs, and the group's other controls in the page's.
  const wxFont pageFont = frame->toolsPanel().GetFont();
  EXPECT_EQ(pageFont.GetFaceName(), "MS Shell Dlg");
  EXPECT_EQ(pageFont.GetPointSize(), 9);
  // All three loops measure against the page's font: captions with -6 and weight 600, edits and
  // the port note with 2 and normal weight, the remaining controls with 0 and normal weight.
  for (int id : {ids::kMbimGroup, ids::kGpioGroup, ids::kCoreDumpGroup}) {
    testing::ExpectDerivedFont(*frame->FindWindow(id), pageFont, -6, 600);
  }
  for (int id : {ids::kMbimHelp, ids::kGpioHelp, ids::kCoreDumpHelp, ids::kUsbProfileCommand, ids::kAtPortNote}) {
    testing::ExpectDerivedFont(*frame->FindWindow(id), pageFont, 2, wxFONTWEIGHT_NORMAL);
  }
  for (int id : {ids::kMbimSteps, ids::kMbim, ids::kMbimAcm, ids::kResetModem, ids::kConfigUsbProfile, ids::kGpioOn,
                 ids::kConfigure}) {
    testing::ExpectDerivedFont(*frame->FindWindow(id), pageFont, 0, wxFONTWEIGHT_NORMAL);
  }

  // Every text is whole, the hidden groups' too when they are shown (all three need more than
  // the smallest window's height) ...
  const int hiddenGroups[] = {ids::kGpioGroup, ids::kGpioSteps, ids::kGpioOn, ids::kGpioOff, ids::kGpioReset,
                              ids::kGpioHelp, ids::kCoreDumpGroup, ids::kCoreDumpSteps, ids::kCoreDumpType,
                              ids::kConfigure, ids::kTriggerCoreDump, ids::kCoreDumpHelp, ids::kAtPortNote};
  // Includes the two steps labels, kGpioSteps and kCoreDumpSteps, which the table above does not
  // check.
  for (int id : hiddenGroups) frame->toolsPage().view().Show(id, true);
  frame->Layout();
  Pump(30);
  const int mbimTexts[] = {ids::kMbimGroup, ids::kMbimSteps, ids::kMbim, ids::kMbimAcm, ids::kResetModem,
                           ids::kConfigUsbProfile, ids::kMbimHelp, ids::kUsbProfileCommand};
  for (int id : mbimTexts) testing::ExpectTextFits(*frame->FindWindow(id));
  for (int id : hiddenGroups) testing::ExpectTextFits(*frame->FindWindow(id));
  // ... and the page as the program shows it, at the smallest window.
  for (int id : hiddenGroups) frame->toolsPage().view().Show(id, false);
  frame->SetSize(kMinimumWidth, kMinimumHeight);
  frame->Layout();
  Pump(30);
  for (int id : mbimTexts) testing::ExpectTextFits(*frame->FindWindow(id));
  // Refresh() only marks the frame for repainting and Update() paints it at once; the pump then
  // handles what is still pending before the picture is taken.
  frame->Refresh();
  frame->Update();
  Pump(100);
  Screenshot(root_.path(), "quorvanewin_tools_page.png");

  ToolIni ini(platform::text::Utf8ToUtf16((root_.path() / "tool.ini").string()));
  // Set inside the callback and checked after the dialog: if the callback never ran, its
  // expectations would be skipped without a failure.
  bool driven = false;
  const std::optional<UsbProfileChoice> choice = ShowUsbProfileDialog(
      frame, frame->toolsDesktop(), ini, [&](UsbProfileDialogWindow& dialog) {
        driven = true;
        EXPECT_EQ(dialog.GetTitle(), "Config USB profile");
        // No stored command: the default profile.
        ExpectControls(&dialog, {{usb_profile_dialog::kVendorId, "0x4B56", true, true},
                                 {usb_profile_dialog::kProductId, "0x0736", true, true},
                                 {usb_profile_dialog::kAcmCount, "3", true, true},
                                 {usb_profile_dialog::kGenerate, "Generate", true, true},
                                 {usb_profile_dialog::kBackToDefault, "Back to default", true, true},
                                 {wxID_OK, "OK", true, true},
                                 {wxID_CANCEL, "Cancel", true, true}});
        auto* kind = dynamic_cast<wxChoice*>(dialog.FindWindow(usb_profile_dialog::kType));
        ASSERT_NE(kind, nullptr);
        EXPECT_EQ(kind->GetCount(), 2u);
        EXPECT_EQ(kind->GetStringSelection(), "USB");
        auto* generated = dynamic_cast<wxTextCtrl*>(dialog.FindWindow(usb_profile_dialog::kCommand));
        ASSERT_NE(generated, nullptr);
        EXPECT_FALSE(generated->IsEditable());
        // Neither SetSelection() nor ChangeValue() sends an event, so the dialog hears of the new
        // input only through the click below.
        kind->SetSelection(0);
        dynamic_cast<wxTextCtrl*>(dialog.FindWindow(usb_profile_dialog::kAcmCount))->ChangeValue("2");
        // ProcessWindowEvent() runs the handler before it returns, so the generated text can be
        // read straight away. The button is set as the event's source, as in a real click.
        wxCommandEvent click(wxEVT_BUTTON, usb_profile_dialog::kGenerate);
        click.SetEventObject(dialog.FindWindow(usb_profile_dialog::kGenerate));
        dialog.ProcessWindowEvent(click);
        // Entry 0 of the type gives USBPOW_ID_SSIC and the count 2 gives "MBIM;2ACM"; the vendor
        // 0x4B56 and then the product 0x0736 are the untouched defaults.
        EXPECT_EQ(generated->GetValue(),
                  "at@usbmwtestfw:usb_profile_Set_nvm_configuration(USBPOW_ID_SSIC,\"MBIM;2ACM\",\"\",0x4B56,\"0000\","
                  "0x0736,\"0000\")");
        // Escape does not end the dialog.
        wxKeyEvent escape(wxEVT_CHAR_HOOK);
        // wxKeyEvent has no setter for the key code, so the public member is written. An event
        // that is not skipped was consumed by a handler.
        escape.m_keyCode = WXK_ESCAPE;
        escape.SetEventObject(&dialog);
        dialog.ProcessWindowEvent(escape);
        EXPECT_FALSE(escape.GetSkipped());
        dialog.Refresh();
        dialog.Update();
        Pump(100);
        // The name in the last argument is the dialog's title checked above; the two have to
        // change together.
        Screenshot(root_.path(), "quorvanewin_usb_profile_dialog.png", "-name \"Config USB profile\"");
        // Ends the modal loop, so that ShowUsbProfileDialog() can return; the OK code goes with
        // the choice expected below.
        dialog.EndModal(wxID_OK);
      });
  EXPECT_TRUE(driven);
  ASSERT_TRUE(choice.has_value());
  EXPECT_EQ(choice->acmCount, u"2");
  // The returned command is the one generated for the changed input, not the default the dialog
  // opened with.
  EXPECT_EQ(choice->command,
            u"at@usbmwtestfw:usb_profile_Set_nvm_configuration(USBPOW_ID_SSIC,\"MBIM;2ACM\",\"\",0x4B56,\"0000\",0x0736,"
            u"\"0000\")");
  // Destroy() puts off the deletion of a top-level window until events are handled, so the last
  // pump lets it happen while root_ still exists.
  frame->Destroy();
  Pump();
}

}  // namespace
}  // namespace quorvane
