/*
 * Assembles the main window and connects its pages to their logic. For each page the constructor
 * makes the panel, then a view and a desktop over it, then the page logic that takes both by
 * reference, and binds the panel last. The two pages share the ini, the history and the list of
 * started programs. Start runs the start-up logic afterwards, as a separate step. Closing by the
 * window or by the menu asks MainWindow first and ends in CloseNow, which lets it happen once.
 */
#include "modem_gui/src/ui/main_frame.h"

#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include <iostream>

#include "modem_gui/src/log/log_page_ids.h"
#include "modem_gui/src/ui/about_box.h"
#include "modem_gui/src/ui/app_icon.h"
#include "modem_gui/src/ui/usb_profile_dialog_view.h"
#include "modem_gui/src/ui/command_dialog_window.h"
#include "modem_gui/src/ui/page_tree.h"
#include "platform/fs/paths.h"
#include "platform/text/codec.h"

namespace quorvane {

namespace {

// Only the first 255 UTF-16 units of the folder are used: a text of 300 units loses its last 45
// before the file name is added.
std::filesystem::path HistoryFile(const std::u16string& folder) {
  return platform::fs::ToNativePath(folder.substr(0, 255) + u"\\btnHistoryLog.txt");
}


}  // namespace

MainFrame::MainFrame(const std::u16string& folder)
    : wxFrame(nullptr, kMainDialog, ToWx(kVersionText)),
      folder_(folder),
      ini_(ToolIniPath(folder)),
      history_(HistoryFile(folder), [] { return std::chrono::system_clock::now(); }) {
  SetBackgroundColour(wxColour(248, 248, 255));
  SetIcon(AppIcon());
  auto* menu = new wxMenuBar;
  auto* settings = new wxMenu;
  settings->Append(kExitCommand, "Exit");
  auto* help = new wxMenu;
  help->Append(kAboutCommand, "About");
  help->Append(kHelpCommand, "Help");
  menu->Append(settings, "Settings");
  menu->Append(help, "Help");
  SetMenuBar(menu);

  tree_ = new PageTree(this, kTree, wxSize(300, -1));
  panel_ = new LogPagePanel(this);
  auto* layout = new wxBoxSizer(wxHORIZONTAL);
  layout->Add(tree_, 0, wxEXPAND | wxALL, 4);
  layout->Add(panel_, 1, wxEXPAND | wxALL, 4);
  SetSizer(layout);
  SetMinSize(wxSize(kMinimumWidth, kMinimumHeight));

  view_ = std::make_unique<WxDialogView>(panel_);
  // Both desktops get the same programs_, so a program started from either page lands in one list.
  desktop_ = std::make_unique<WxDesktop>(panel_, programs_);
  logPage_ = std::make_unique<LogPage>(*view_, *desktop_, ini_, history_, steps_);
  window_ = std::make_unique<MainWindow>(*desktop_, ini_, *logPage_);
  panel_->Bind(*logPage_);
  // Lets the page logic open its command dialog without knowing the toolkit; the frame serves as
  // the dialog's parent.
  logPage_->SetCommandDialog([this](ConfigBPlogComandDialog& dialog) { return ShowCommandDialogWindow(this, dialog); });

  mbim_ = std::make_unique<DesktopMbimModule>(std::cout, history_);
  toolsPanel_ = new DevToolsPanel(this);
  // A box sizer gives hidden windows no room, so the log page gets the whole width beside the
  // tree.
  toolsPanel_->Hide();
  layout->Add(toolsPanel_, 1, wxEXPAND | wxALL, 4);
  toolsView_ = std::make_unique<WxDialogView>(toolsPanel_);
  toolsDesktop_ = std::make_unique<WxDesktop>(toolsPanel_, programs_);
  ToolsHost toolsHost = MachineToolsHost();
  // Set before the host is handed on, so that the tools page and the hidden features both receive
  // it.
  toolsHost.configUsbProfile = [this] { return ShowUsbProfileDialog(this, *toolsDesktop_, ini_); };
  toolsPage_ = std::make_unique<DevToolsPage>(*toolsView_, *toolsDesktop_, ini_, history_, shared_, *mbim_,
                                              GpioControl::Instance(), toolsHost);
  toolsPanel_->Bind(*toolsPage_);
  hidden_ = std::make_unique<HiddenFeatures>(*logPage_, *mbim_, shared_, toolsHost);
  // The page gets a plain pointer; hidden_ stays the owner.
  logPage_->SetHiddenFeatures(hidden_.get());
  window_->SetToolsPage(toolsPage_.get());
  // The hidden controls of the log page: bound as the page builds them, never shown.
  panel_->wxPanel::Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { hidden_->OnAtCclk(); }, log_page::kAtCclk);
  panel_->wxPanel::Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { hidden_->OnTraceView(); }, log_page::kTraceView);

  Bind(wxEVT_CLOSE_WINDOW, &MainFrame::OnCloseWindow, this);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { OnExit(); }, kExitCommand);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { OnAbout(); }, kAboutCommand);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { OnHelp(); }, kHelpCommand);
  Bind(wxEVT_CHAR_HOOK, &MainFrame::OnCharHook, this);
  Bind(wxEVT_TREE_SEL_CHANGED, &MainFrame::OnTreeSelection, this, kTree);

  // Every control laid out at the smallest size the window takes before it is first shown: laid
  // out by the toolkit with the sizes they were made with, the frames would give the controls in
  // them negative heights. The tools page, which nothing shows, is laid out the same.
  SetSize(FromDIP(wxSize(kMinimumWidth, kMinimumHeight)));
  Layout();
  // The Layout above skipped this panel because it is hidden, so it borrows the log page's size
  // and is laid out by hand.
  toolsPanel_->SetSize(panel_->GetSize());
  toolsPanel_->Layout();
}

// The frame belongs to the toolkit and goes through Destroy, so the caller must not delete the
// pointer.
MainFrame* ShowMainWindow(const std::u16string& folder) {
  auto* frame = new MainFrame(folder);
  frame->Show();
  frame->Maximize();
  return frame;
}

void MainFrame::Start() {
  window_->OnInitDialog();
  toolsPage_->OnInitDialog();
  Layout();
}

// A refused close has to be vetoed, so that the sender learns the window stays. CanVeto is tested
// first because a forced close leaves no room for a question.
void MainFrame::OnCloseWindow(wxCloseEvent& event) {
  if (closing_) return;
  if (!event.CanVeto()) {
    // Closed without asking (the session ends): the options are kept and nothing is left running.
    window_->OnCloseWithoutAsking();
    CloseNow();
    return;
  }
  if (!window_->OnClose()) {
    event.Veto();
    return;
  }
  CloseNow();
}

// Asks the same question as a close, but a menu command has nothing to veto: on refusal it simply
// returns.
void MainFrame::OnExit() {
  if (closing_) return;
  if (window_->OnClose()) CloseNow();
}

void MainFrame::CloseNow() {
  // Set before Destroy, which deletes a top-level window only later, when the event loop is idle;
  // further close requests can arrive until then.
  closing_ = true;
  Destroy();
}

void MainFrame::OnAbout() {
  // Disabling a panel leaves the enabled state of each control in it alone, so controls that were
  // grey before are still grey afterwards.
  panel_->Enable(false);
  toolsPanel_->Enable(false);
  AboutBox about(this);
  about.ShowModal();
  panel_->Enable(true);
  toolsPanel_->Enable(true);
}

void MainFrame::OnHelp() { window_->OnHelp(); }

void MainFrame::OnCharHook(wxKeyEvent& event) {
  // Enter and Escape never end the window or act on a page.
  if (event.GetKeyCode() == WXK_RETURN || event.GetKeyCode() == WXK_NUMPAD_ENTER || event.GetKeyCode() == WXK_ESCAPE) {
    return;
  }
  // Without Skip a key goes no further, which is how the keys above are swallowed; all others
  // carry on to the focused control.
  event.Skip();
}

void MainFrame::OnTreeSelection(wxTreeEvent& event) {
  if (!event.GetItem().IsOk()) return;
  tree_->SetItemDropHighlight(event.GetItem());
  // MainWindow learns the page from the item's label alone, so changing a label in the tree
  // changes what it receives.
  window_->OnTreeSelection(FromWx(tree_->GetItemText(event.GetItem())));
}

}  // namespace quorvane
