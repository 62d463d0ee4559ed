// The program's main window under a display server of the tests: the tree, the log page's
// controls with their ids, texts, visibility and enabled state, their fonts and texts at the
// minimum size, Enter and Escape doing nothing, the about box, and screenshots in the build folder.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/evtloop.h>
#include <wx/choice.h>
#include <wx/display.h>
#include <wx/imaglist.h>
#include <wx/tokenzr.h>
#include <wx/menu.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/treectrl.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "modem_gui/src/log/log_page_ids.h"
#include "modem_gui/src/log/page_functions.h"
#include "modem_gui/src/ui/about_box.h"
#include "modem_gui/src/ui/command_dialog_window.h"
#include "modem_gui/src/ui/main_frame.h"
#include "modem_gui/src/shell/shown_path.h"
#include "modem_gui/src/ui/message_box.h"
#include "modem_gui/src/ui/wx_dialog_view.h"
#include "platform/fs/paths.h"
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
  using MessageHook = std::function<int(const std::u16string&, MessageButtons)>;
  // The main window over the test's folder at `size`, started up, its message boxes answered by
  // `hook` (OK when none is given).
  MainFrame* OpenFrame(wxSize size, MessageHook hook = {}) {
    auto* frame = new MainFrame(platform::fs::ToWindowsPath(root_.path()));
    frame->desktop().messageHook = hook ? std::move(hook) : [](const std::u16string&, MessageButtons) { return kIdOk; };
    frame->SetSize(size);
    frame->Show();
    frame->Start();
    Pump();
    return frame;
  }

  korvo::testing::ScopedTempRoot root_;
};

// Opened as the program opens it (made, shown, maximised, started), the window gives no control
// a size the toolkit complains of: the fixture fails the test on any critical or warning of it.
TEST_F(MainWindowSmoke, OpensAsTheProgramDoesWithoutAComplaintOfTheToolkit) {
  MainFrame* frame = ShowMainWindow(platform::fs::ToWindowsPath(root_.path()));
  frame->desktop().messageHook = [](const std::u16string&, MessageButtons) { return kIdOk; };
  frame->Start();
  Pump();
  frame->Destroy();
  Pump();
}

TEST_F(MainWindowSmoke, OpensWithTheTreeAndTheLogPage) {
  std::vector<std::u16string> messages;
  MainFrame* frame = OpenFrame(wxSize(1000, 740), [&](const std::u16string& text, MessageButtons) {
    messages.push_back(text);
    return kIdOk;
  });

  EXPECT_EQ(frame->GetTitle(), "Quorvane for Windows* OS V1.5");
  EXPECT_EQ(frame->GetMinSize(), wxSize(800, 600));
  // One root entry, with image 0 of a list of 32 x 32 images, 50 pixels high.
  auto* tree = dynamic_cast<wxTreeCtrl*>(frame->FindWindow(kTree));
  ASSERT_NE(tree, nullptr);
  const wxTreeItemId entry = tree->GetRootItem();
  EXPECT_EQ(tree->GetItemText(entry), "MOBILE BROADBAND LOG");
  EXPECT_EQ(tree->GetItemImage(entry), 0);
  EXPECT_EQ(tree->GetItemData(entry), nullptr);
  EXPECT_EQ(tree->GetChildrenCount(entry), 0u);
  ASSERT_NE(tree->GetImageList(), nullptr);
  EXPECT_EQ(tree->GetImageList()->GetImageCount(), 2);
  EXPECT_EQ(tree->GetImageList()->GetSize(), wxSize(32, 32));
  wxRect entryRect;
  ASSERT_TRUE(tree->GetBoundingRect(entry, entryRect));
  EXPECT_EQ(entryRect.height, 50);

  // Settings: Exit; Help: About, Help; without accelerators.
  wxMenuBar* menus = frame->GetMenuBar();
  ASSERT_EQ(menus->GetMenuCount(), 2u);
  const std::vector<std::vector<wxString>> items = {{"Exit"}, {"About", "Help"}};
  for (std::size_t m = 0; m < items.size(); ++m) {
    EXPECT_EQ(menus->GetMenuLabelText(m), m == 0 ? "Settings" : "Help");
    const wxMenuItemList& shown = menus->GetMenu(m)->GetMenuItems();
    ASSERT_EQ(shown.size(), items[m].size());
    std::size_t i = 0;
    for (wxMenuItem* item : shown) {
      SCOPED_TRACE(item->GetItemLabel());
      EXPECT_EQ(item->GetItemLabel(), items[m][i++]);
      EXPECT_EQ(testing::AcceleratorsOf(*item), 0u);
    }
  }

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

// The log page while a collection runs, at the smallest size the window takes: fonts A, B and C
// on their controls (and on no others), and no text cut; a screenshot of it.
TEST_F(MainWindowSmoke, CollectingAtTheSmallestSizeShowsEveryTextWholeInItsFont) {
  MainFrame* frame = OpenFrame(wxSize(kMinimumWidth, kMinimumHeight));
  EXPECT_EQ(frame->GetSize(), wxSize(kMinimumWidth, kMinimumHeight));

  LogPage& page = frame->logPage();
  IDialogView& view = page.view();
  view.SetChecked(ids::kPackageLogs, true);
  page.OnPackageLogs();
  dynamic_cast<wxTextCtrl*>(frame->FindWindow(ids::kZipPassword))->ChangeValue("88888888");
  page.EnableOptions(false);
  view.Enable(ids::kStart, false);
  page.StartBatchLaunched();
  page.OnTimer(ids::kTimerEnableStop);
  view.SetText(ids::kBpSize, SizeText(1048575));
  view.SetText(ids::kOsSize, SizeText(5ull << 29));
  Pump(30);

  // The size texts end in a line break, which a single-line field does not show.
  EXPECT_EQ(dynamic_cast<wxTextCtrl*>(frame->FindWindow(ids::kBpSize))->GetValue(), "1023KB");
  EXPECT_EQ(dynamic_cast<wxTextCtrl*>(frame->FindWindow(ids::kOsSize))->GetValue(), "2560.0MB");
  EXPECT_TRUE(frame->FindWindow(ids::kInProgress)->IsShown());
  EXPECT_TRUE(frame->FindWindow(ids::kProgress)->IsShown());
  EXPECT_TRUE(frame->FindWindow(ids::kZipPassword)->IsShown());

  const wxFont pageFont = frame->FindWindow(ids::kDialog)->GetFont();
  EXPECT_EQ(pageFont.GetFaceName(), "MS Shell Dlg");
  EXPECT_EQ(pageFont.GetPointSize(), 9);
  for (int id : {ids::kSteps, ids::kServiceText}) {
    testing::ExpectDerivedFont(*frame->FindWindow(id), pageFont, 2, wxFONTWEIGHT_NORMAL);
  }
  for (int id : {ids::kInProgress, ids::kStopping, ids::kBpSize, ids::kOsSize}) {
    testing::ExpectDerivedFont(*frame->FindWindow(id), pageFont, -2, wxFONTWEIGHT_NORMAL);
  }
  for (int id : {ids::kFrame, ids::kOsGroup, ids::kModemGroup}) {
    testing::ExpectDerivedFont(*frame->FindWindow(id), pageFont, -6, 600);
  }
  // The frames' controls keep the page's font.
  for (int id : {ids::kLogPath, ids::kUsbPcap, ids::kBpLog, ids::kLogLevel, ids::kStepsLabel, ids::kStart}) {
    testing::ExpectDerivedFont(*frame->FindWindow(id), pageFont, 0, wxFONTWEIGHT_NORMAL);
  }

  for (int id : {ids::kChoosePath, ids::kPackageLogs, ids::kZipPasswordLabel, ids::kUsbPcap, ids::kUsbTrace,
                 ids::kDriver, ids::kEvents, ids::kAcpi, ids::kBootTrace, ids::kWwan, ids::kOcam, ids::kBpLog,
                 ids::kSplitSizeLabel, ids::kSplitSize, ids::kLogLevelLabel, ids::kLogLevel, ids::kCoredumpLog,
                 ids::kStepsLabel, ids::kSteps, ids::kStart, ids::kStop, ids::kInProgress, ids::kBpSizeLabel, ids::kBpSize,
                 ids::kOsSizeLabel, ids::kOsSize}) {
    testing::ExpectTextFits(*frame->FindWindow(id));
  }
  // Eight dots in the password field, the first one included.
  auto* password = dynamic_cast<wxTextCtrl*>(frame->FindWindow(ids::kZipPassword));
  const wxString eightDots = wxString::FromUTF8("\u25CF\u25CF\u25CF\u25CF\u25CF\u25CF\u25CF\u25CF");
  EXPECT_LE(password->GetSizeFromTextSize(password->GetTextExtent(eightDots).x).x, password->GetSize().x);
  // Texts the page shows at other times, in the same fields.
  view.Show(ids::kInProgress, false);
  view.Show(ids::kStopping, true);
  view.Show(ids::kServiceText, true);
  view.SetSelection(ids::kLogLevel, 1);
  view.Show(ids::kConfigXsystrace, true);
  Pump();
  for (int id : {ids::kStopping, ids::kServiceText, ids::kLogLevel, ids::kConfigXsystrace, ids::kSteps}) {
    testing::ExpectTextFits(*frame->FindWindow(id));
  }
  view.Show(ids::kStopping, false);
  view.Show(ids::kInProgress, true);
  view.Show(ids::kServiceText, false);
  view.SetSelection(ids::kLogLevel, 0);
  view.Show(ids::kConfigXsystrace, false);

  frame->Refresh();
  frame->Update();
  Pump(100);
  // The window itself: without a compositor a second top-level window reads black from the root.
  Screenshot(root_.path(), "quorvanewin_log_page_collecting.png", "-name \"Quorvane for Windows* OS V1.5\"");
  frame->Destroy();
  Pump();
}

// Help, About: the version and the maker's notice, the icon, OK, on the pages' background, with
// both pages disabled while it is open; Enter closes it, and so does Escape.
TEST_F(MainWindowSmoke, AboutBoxShowsTheVersionAndClosesOnEnterAndEscape) {
  MainFrame* frame = OpenFrame(wxSize(1000, 740));

  for (int key : {WXK_RETURN, WXK_ESCAPE}) {
    SCOPED_TRACE(key);
    bool looked = false;
    testing::ModalUser user(*frame, kAboutDialog, [&](wxDialog& about) {
      looked = true;
      EXPECT_EQ(about.GetBackgroundColour(), wxColour(248, 248, 255));
      EXPECT_FALSE(frame->FindWindow(log_page::kDialog)->IsEnabled());
      EXPECT_FALSE(frame->toolsPanel().IsEnabled());
      auto* text = dynamic_cast<wxTextCtrl*>(about.FindWindow(kAboutText));
      ASSERT_NE(text, nullptr);
      EXPECT_FALSE(text->IsEditable());
      EXPECT_TRUE(text->GetValue().StartsWith("Quorvane for Windows* OS V1.5\r\n"));
      EXPECT_NE(text->GetValue().Find("All rights reserved."), wxNOT_FOUND);
      testing::ExpectTextFits(*text);
      auto* icon = dynamic_cast<wxStaticBitmap*>(about.FindWindow(kAboutIcon));
      ASSERT_NE(icon, nullptr);
      EXPECT_EQ(icon->GetBitmap().GetSize(), wxSize(32, 32));
      wxWindow* ok = about.FindWindow(kAboutOk);
      ASSERT_NE(ok, nullptr);
      EXPECT_EQ(ok->GetLabel(), "OK");
      EXPECT_EQ(ok->GetBackgroundColour(), wxColour(248, 248, 255));
      if (key == WXK_RETURN) {
        about.Refresh();
        about.Update();
        Pump(100);
        Screenshot(root_.path(), "quorvanewin_about_box.png", "-name \"About Quorvane\"");
      }
      wxKeyEvent press(wxEVT_CHAR_HOOK);
      press.m_keyCode = key;
      press.SetEventObject(&about);
      about.ProcessWindowEvent(press);
    });
    wxCommandEvent about(wxEVT_MENU, kAboutCommand);
    frame->ProcessWindowEvent(about);  // returns once the box is closed
    EXPECT_TRUE(looked);
    EXPECT_EQ(wxWindow::FindWindowById(kAboutDialog), nullptr);
    EXPECT_TRUE(frame->FindWindow(log_page::kDialog)->IsEnabled());
    EXPECT_TRUE(frame->toolsPanel().IsEnabled());
  }
  frame->Destroy();
  Pump();
}

// The rows a message box shows its text in.
std::vector<wxString> Rows(const wxWindow& box) {
  std::vector<wxString> rows;
  wxStringTokenizer lines(box.FindWindow(kMessageBoxText)->GetLabel(), "\n", wxTOKEN_RET_EMPTY_ALL);
  while (lines.HasMoreTokens()) rows.push_back(lines.GetNextToken());
  return rows;
}

void Press(wxDialog& box, int key) {
  wxKeyEvent press(wxEVT_CHAR_HOOK);
  press.m_keyCode = key;
  press.SetEventObject(&box);
  box.ProcessWindowEvent(press);
}

// Help, Help without a help file: a box tells so, with the caption, the information icon, the
// file in Windows form and why; Enter closes it. A screenshot of the box.
TEST_F(MainWindowSmoke, HelpWithoutAHelpFileTellsSoInAMessageBoxWithItsIcon) {
  MainFrame* frame = OpenFrame(wxSize(1000, 740));
  frame->desktop().messageHook = nullptr;  // the program's own box
  bool looked = false;
  testing::ModalUser user(*frame, kMessageBoxDialog, [&](wxDialog& box) {
    looked = true;
    EXPECT_EQ(box.GetTitle(), "Quorvane");
    auto* icon = dynamic_cast<wxStaticBitmap*>(box.FindWindow(kMessageBoxIcon));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->GetBitmap().GetSize(), wxSize(32, 32));
    wxString shown = box.FindWindow(kMessageBoxText)->GetLabel();
    shown.Replace("\n", " ");  // wrapped at blanks
    EXPECT_EQ(shown, ToWx(u"The help file " + ShownPath(u".\\help\\mm.chm") +
                          u" cannot be opened: The system cannot find the file specified. (error 2)"));
    ASSERT_NE(box.FindWindow(kIdOk), nullptr);
    EXPECT_EQ(box.FindWindow(kIdOk)->GetLabel(), "OK");
    box.Refresh();
    box.Update();
    Pump(100);
    Screenshot(root_.path(), "quorvanewin_message_box.png", "-name Quorvane");
    Press(box, WXK_RETURN);
  });
  wxCommandEvent help(wxEVT_MENU, kHelpCommand);
  frame->ProcessWindowEvent(help);  // returns once the box is closed
  EXPECT_TRUE(looked);
  EXPECT_EQ(wxWindow::FindWindowById(kMessageBoxDialog), nullptr);
  frame->Destroy();
  Pump();
}

// A long message keeps its path whole on one row, in a box no wider than the screen; a box the
// program gives no icon has none; a question answers Enter with Yes and ignores Escape.
TEST_F(MainWindowSmoke, MessageBoxKeepsAPathWholeAndAnswersAsTheSystemsDoes) {
  MainFrame* frame = OpenFrame(wxSize(1000, 740));
  WxDesktop& desktop = frame->desktop();
  desktop.messageHook = nullptr;
  const std::u16string path = ShownPath(u"c:\\Program Files\\Quorvane logs\\" + std::u16string(50, u'x') + u"\\tool.ini");
  const std::u16string text = u"The options were not saved. Could not write USBPcap to " + path +
                              u": Access is denied. (error 5) And a sentence long enough to be wrapped at its blanks.";
  bool looked = false;
  {
    testing::ModalUser user(*frame, kMessageBoxDialog, [&](wxDialog& box) {
      looked = true;
      const std::vector<wxString> rows = Rows(box);
      EXPECT_GT(rows.size(), 1u);
      EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [&](const wxString& row) { return row.Contains(ToWx(path)); }), 1);
      const wxRect screen = wxDisplay(0u).GetClientArea();
      EXPECT_TRUE(screen.Contains(box.GetScreenRect())) << box.GetScreenRect().width;
      testing::ExpectTextFits(*box.FindWindow(kMessageBoxText));
      Press(box, WXK_ESCAPE);
    });
    EXPECT_EQ(desktop.Message(text, u"Quorvane", MessageButtons::kOk), kIdOk);
    EXPECT_TRUE(looked);
  }
  looked = false;
  {
    testing::ModalUser user(*frame, kMessageBoxDialog, [&](wxDialog& box) {
      looked = true;
      EXPECT_EQ(box.FindWindow(kMessageBoxIcon), nullptr);
      EXPECT_EQ(box.GetTitle(), "");
      Press(box, WXK_RETURN);
    });
    EXPECT_EQ(desktop.Message(u"default: KillTimer", u"", MessageButtons::kOk, MessageIcon::kNone), kIdOk);
    EXPECT_TRUE(looked);
  }
  looked = false;
  {
    testing::ModalUser user(*frame, kMessageBoxDialog, [&](wxDialog& box) {
      looked = true;
      EXPECT_NE(box.FindWindow(kMessageBoxIcon), nullptr);
      EXPECT_EQ(box.FindWindow(kIdYes)->GetLabel(), "&Yes");
      EXPECT_EQ(box.FindWindow(kIdNo)->GetLabel(), "&No");
      Press(box, WXK_ESCAPE);
      EXPECT_TRUE(box.IsModal());  // a question is answered, not escaped
      Press(box, WXK_RETURN);
    });
    EXPECT_EQ(desktop.Message(u"Do you wan to stop trace ?", u"Quorvane", MessageButtons::kYesNo), kIdYes);
    EXPECT_TRUE(looked);
  }
  frame->Destroy();
  Pump();
}

// Dialog 115 over its logic: controls, ids, texts, colours and size; the typing limit; Enter and
// Escape swallowed; SAVE hands the text back; and the page opens it modally from its button.
TEST_F(MainWindowSmoke, CommandDialogShowsItsControlsAndSaveTakesTheText) {
  MainFrame* frame = OpenFrame(wxSize(1000, 740));

  ToolIni ini(platform::text::Utf8ToUtf16(root_.path().string()) + u"\\tool.ini");
  EXPECT_TRUE(ini.Write(u"logDialogConfig", u"bplogSendCommand", u"at+xsystrace=0,\"bb_sw=1\""));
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
  // The user's part, from inside the modal loop.
  testing::ModalUser user(*frame, 115, [&](wxDialog& modal) {
    seen = true;
    dynamic_cast<wxTextCtrl*>(modal.FindWindow(1145))->ChangeValue("at+not-taken");
    wxCommandEvent cancel(wxEVT_BUTTON, 2);
    modal.ProcessWindowEvent(cancel);
  });
  frame->logPage().OnBnClickedConfigXsystrace();
  EXPECT_TRUE(seen);
  EXPECT_EQ(frame->logPage().m_traceCommand, u"at+page");
  frame->Destroy();
  Pump();
}

}  // namespace
}  // namespace quorvane
