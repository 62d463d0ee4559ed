// The program's main window under a display server of the tests: the tree, the log page's
// controls with their ids, texts, visibility and enabled state, the minimum size, Enter and
// Escape doing nothing, and a screenshot in the build folder.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/evtloop.h>
#include <wx/choice.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/treectrl.h>

#include <filesystem>

#include "modem_gui/src/log/log_page_ids.h"
#include "modem_gui/src/ui/command_dialog_window.h"
#include "modem_gui/src/ui/main_frame.h"
#include "platform/process/process.h"
#include "platform/sync/wait.h"
#include "platform/text/codec.h"
#include "testing/stand_in_root.h"
#include "wx_test_support.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
namespace ids = log_page;
using testing::Pump;
using testing::Screenshot;

class MainWindowSmoke : public testing::WxAppSuite {
 protected:
  korvo::testing::ScopedTempRoot root_;
};

TEST_F(MainWindowSmoke, OpensWithTheTreeAndTheLogPage) {
  auto* frame = new MainFrame(platform::text::Utf8ToUtf16(root_.path().string()));
  std::vector<std::u16string> messages;
  frame->desktop().messageHook = [&](const std::u16string& text, MessageButtons) {
    messages.push_back(text);
    return kIdOk;
  };
  frame->SetSize(1000, 740);
  frame->Show();
  frame->Start();
  Pump();

  EXPECT_EQ(frame->GetTitle(), "Quorvane for Windows* OS V1.5");
  EXPECT_EQ(frame->GetMinSize(), wxSize(800, 600));
  auto* tree = dynamic_cast<wxTreeCtrl*>(frame->FindWindow(kTree));
  ASSERT_NE(tree, nullptr);
  wxTreeItemIdValue cookie;
  const wxTreeItemId entry = tree->GetFirstChild(tree->GetRootItem(), cookie);
  EXPECT_EQ(tree->GetItemText(entry), "MOBILE BROADBAND LOG");
  EXPECT_FALSE(tree->GetNextChild(tree->GetRootItem(), cookie).IsOk());

  struct Expected {
    int id;
    const char* label;
    bool shown;
    bool enabled;
  };
  const Expected controls[] = {
      {ids::kChoosePath, "CHOOSE PATH", true, true}, {ids::kStart, "START", true, true},
      {ids::kStop, "STOP", true, false},             {ids::kBpLog, "BP log over DSS", true, true},
      {ids::kCoredumpLog, "Coredump Log", true, true}, {ids::kPackageLogs, "Package logs", true, true},
      {ids::kZipPassword, "", false, true},          {ids::kOcam, "oCam", true, true},
      {ids::kProgress, "", false, true},             {ids::kInProgress, "In progress....", false, true},
      {ids::kTraceView, "TraceView", false, true},   {ids::kAtCclk, "AT+CCLK", false, true},
      {ids::kConfigXsystrace, "CONFIG XSYSTRACE", false, true}, {ids::kBpSize, "0KB", true, true},
  };
  for (const Expected& c : controls) {
    SCOPED_TRACE(c.id);
    wxWindow* control = frame->FindWindow(c.id);
    ASSERT_NE(control, nullptr);
    if (auto* edit = dynamic_cast<wxTextCtrl*>(control)) {
      EXPECT_EQ(edit->GetValue(), c.label);
    } else if (c.label[0] != '\0') {
      EXPECT_EQ(control->GetLabel(), c.label);
    }
    EXPECT_EQ(control->IsShown(), c.shown);
    EXPECT_EQ(control->IsThisEnabled(), c.enabled);
  }
  EXPECT_EQ(dynamic_cast<wxTextCtrl*>(frame->FindWindow(ids::kLogPath))->GetValue(), "c:\\logs");
  EXPECT_EQ(dynamic_cast<wxChoice*>(frame->FindWindow(ids::kSplitSize))->GetString(2), "1024MB");
  // The packet-capture tool is not installed here: the page says so and unticks the box.
  // (Without a config\Config.xml in the folder, the trace settings say so as well.)
  bool toldToVisit = false;
  for (const std::u16string& message : messages) toldToVisit = toldToVisit || message.rfind(u"Please visit   ", 0) == 0;
  EXPECT_TRUE(toldToVisit);
  EXPECT_FALSE(dynamic_cast<wxCheckBox*>(frame->FindWindow(ids::kUsbPcap))->GetValue());
  EXPECT_TRUE(fs::exists(root_.path() / "tool.ini"));

  for (int key : {WXK_RETURN, WXK_ESCAPE}) {
    wxKeyEvent press(wxEVT_CHAR_HOOK);
    press.m_keyCode = key;
    press.SetEventObject(frame);
    frame->ProcessWindowEvent(press);
    EXPECT_FALSE(press.GetSkipped());
  }
  Pump();
  EXPECT_TRUE(frame->IsShown());

  frame->Refresh();
  frame->Update();
  Pump(100);  // the display server draws the mapped window
  Screenshot(root_.path(), "quorvanewin_main_window.png");
  frame->Destroy();
  Pump();
}

// Dialog 115 over its logic: controls, ids, texts, colours and size; the typing limit; Enter and
// Escape swallowed; SAVE hands the text back; and the page opens it modally from its button.
TEST_F(MainWindowSmoke, CommandDialogShowsItsControlsAndSaveTakesTheText) {
  auto* frame = new MainFrame(platform::text::Utf8ToUtf16(root_.path().string()));
  frame->desktop().messageHook = [](const std::u16string&, MessageButtons) { return kIdOk; };
  frame->SetSize(1000, 740);
  frame->Show();
  frame->Start();
  Pump();

  ToolIni ini(platform::text::Utf8ToUtf16(root_.path().string()) + u"\\tool.ini");
  ini.Write(u"logDialogConfig", u"bplogSendCommand", u"at+xsystrace=0,\"bb_sw=1\"");
  ButtonHistory history(root_.path() / "history.txt", [] { return std::chrono::system_clock::now(); });
  ConfigBPlogComandDialog logic(ini, history);
  auto* dialog = new CommandDialogWindow(frame, logic);
  dialog->Show();
  Pump();

  const wxColour background(248, 248, 255);
  EXPECT_EQ(dialog->GetId(), 115);
  EXPECT_EQ(dialog->GetTitle(), "config xsystrace");
  EXPECT_EQ(dialog->GetClientSize(), dialog->ConvertDialogToPixels(wxSize(293, 183)));
  EXPECT_EQ(dialog->GetFont().GetPointSize(), 9);
  EXPECT_EQ(dialog->GetBackgroundColour(), background);
  struct Expected {
    int id;
    wxString label;
  };
  const Expected controls[] = {{wxID_STATIC, wxString::FromUTF8("at+xsystrace command\xEF\xBC\x9A ")},
                               {1, "SAVE"},
                               {2, "CANCEL"},
                               {1145, "at+xsystrace=0,\"bb_sw=1\""}};
  for (const Expected& c : controls) {
    SCOPED_TRACE(c.id);
    wxWindow* control = dialog->FindWindow(c.id);
    ASSERT_NE(control, nullptr);
    if (auto* edit = dynamic_cast<wxTextCtrl*>(control)) {
      EXPECT_TRUE(edit->IsMultiLine());
      EXPECT_EQ(edit->GetValue(), c.label);
    } else {
      EXPECT_EQ(control->GetLabel(), c.label);
      EXPECT_EQ(control->GetBackgroundColour(), background);
    }
    EXPECT_TRUE(control->IsShown());
    EXPECT_TRUE(control->IsThisEnabled());
  }

  // The dialog's own window: without a compositor a second top-level window reads black from the root.
  dialog->Refresh();
  dialog->Update();
  Pump(100);
  Screenshot(root_.path(), "quorvanewin_command_dialog.png", "-name \"config xsystrace\"");

  // Typing stops at 1024 characters; a longer text already there is not cut.
  auto* edit = dynamic_cast<wxTextCtrl*>(dialog->FindWindow(1145));
  edit->SetInsertionPointEnd();
  edit->WriteText(wxString(wxT('x'), 1000));
  Pump(2);
  EXPECT_EQ(edit->GetValue().length(), 1000u + 24u);
  edit->WriteText("y");
  Pump(2);
  EXPECT_EQ(edit->GetValue().length(), 1024u);
  EXPECT_EQ(edit->GetValue().Last(), 'x');
  for (int key : {WXK_RETURN, WXK_NUMPAD_ENTER, WXK_ESCAPE}) {
    wxKeyEvent press(wxEVT_CHAR_HOOK);
    press.m_keyCode = key;
    press.SetEventObject(dialog);
    dialog->ProcessWindowEvent(press);
    EXPECT_FALSE(press.GetSkipped()) << key;
  }
  EXPECT_TRUE(dialog->IsShown());
  edit->ChangeValue("at+typed");
  wxCommandEvent save(wxEVT_BUTTON, 1);
  save.SetEventObject(dialog->FindWindow(1));
  dialog->ProcessWindowEvent(save);
  EXPECT_EQ(dialog->GetReturnCode(), 1);
  EXPECT_FALSE(dialog->IsShown());
  EXPECT_EQ(logic.command(), u"at+typed");
  dialog->Destroy();
  Pump();

  // From the page: CONFIG XSYSTRACE shows the dialog modally; CANCEL ends it and takes nothing.
  bool seen = false;
  dynamic_cast<wxChoice*>(frame->FindWindow(ids::kLogLevel))->SetSelection(1);  // CUSTOM keeps the page's command
  frame->logPage().m_traceCommand = u"at+page";
  // The user's part, from inside the modal loop: a timer fires there as it does in any loop.
  wxTimer user(frame);
  frame->Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    auto* modal = dynamic_cast<wxDialog*>(wxWindow::FindWindowById(115));
    seen = modal != nullptr && modal->IsModal();
    if (modal == nullptr) return;
    dynamic_cast<wxTextCtrl*>(modal->FindWindow(1145))->ChangeValue("at+not-taken");
    wxCommandEvent cancel(wxEVT_BUTTON, 2);
    modal->ProcessWindowEvent(cancel);
  });
  user.StartOnce(100);
  frame->logPage().OnBnClickedConfigXsystrace();
  EXPECT_TRUE(seen);
  EXPECT_EQ(frame->logPage().m_traceCommand, u"at+page");
  frame->Destroy();
  Pump();
}

}  // namespace
}  // namespace quorvane
