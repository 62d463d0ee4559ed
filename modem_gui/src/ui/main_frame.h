// The main window: the menu, the page tree and the log page, with the logic behind them.
#pragma once

#include <wx/frame.h>
#include <wx/treectrl.h>

#include <memory>

#include "modem_gui/src/capture/system_capture_steps.h"
#include "modem_gui/src/log/hidden/hidden_features.h"
#include "modem_gui/src/log/log_page.h"
#include "modem_gui/src/shell/button_history.h"
#include "modem_gui/src/shell/main_window.h"
#include "modem_gui/src/shell/public_data.h"
#include "modem_gui/src/shell/started_programs.h"
#include "modem_gui/src/shell/tool_ini.h"
#include "modem_gui/src/tools/desktop_mbim_module.h"
#include "modem_gui/src/tools/dev_tools_page.h"
#include "modem_gui/src/ui/dev_tools_panel.h"
#include "modem_gui/src/ui/log_page_panel.h"
#include "modem_gui/src/ui/wx_desktop.h"
#include "modem_gui/src/ui/wx_dialog_view.h"

namespace quorvane {

class PageTree;

// The commands 32776 (Settings, Exit), 32777 (Help, About) and 32778 (Help, Help). The toolkit
// takes menu ids below 0x7fff only, and its stock ids bring accelerators the menu does not have
// (Ctrl+Q, F1): the commands go under ids of the program's own.
inline constexpr int kExitCommand = wxID_HIGHEST + 1;
inline constexpr int kAboutCommand = wxID_HIGHEST + 2;
inline constexpr int kHelpCommand = wxID_HIGHEST + 3;

class MainFrame final : public wxFrame {
 public:
  // `folder`: the current folder, where tool.ini and the button history lie.
  explicit MainFrame(const std::u16string& folder);

  // Runs the start-up that opens the window (tool.ini check, the log page's start-up).
  void Start();
  WxDesktop& desktop() { return *desktop_; }
  LogPage& logPage() { return *logPage_; }
  // The modem tools page: made with the window, never listed in its tree.
  DevToolsPanel& toolsPanel() { return *toolsPanel_; }
  DevToolsPage& toolsPage() { return *toolsPage_; }
  WxDesktop& toolsDesktop() { return *toolsDesktop_; }
  PublicData& shared() { return shared_; }

 private:
  void OnCloseWindow(wxCloseEvent& event);
  void OnExit();
  // Once a close was accepted: the window goes, and another close or exit asked for before it has
  // gone changes nothing.
  void CloseNow();
  void OnAbout();
  void OnHelp();
  void OnCharHook(wxKeyEvent& event);
  void OnTreeSelection(wxTreeEvent& event);

  std::u16string folder_;
  ToolIni ini_;
  ButtonHistory history_;
  PageTree* tree_;
  LogPagePanel* panel_;
  std::unique_ptr<WxDialogView> view_;
  // The programs the window's pages start and hold until they are stopped, at the latest when the
  // window closes.
  StartedPrograms programs_;
  std::unique_ptr<WxDesktop> desktop_;
  SystemCaptureSteps steps_{MachineCaptureHost(programs_)};
  std::unique_ptr<LogPage> logPage_;
  std::unique_ptr<MainWindow> window_;
  PublicData shared_;
  std::unique_ptr<DesktopMbimModule> mbim_;
  DevToolsPanel* toolsPanel_;
  std::unique_ptr<WxDialogView> toolsView_;
  std::unique_ptr<WxDesktop> toolsDesktop_;
  std::unique_ptr<DevToolsPage> toolsPage_;
  std::unique_ptr<HiddenFeatures> hidden_;
  bool closing_ = false;
};

// The program's main window as the program opens it: made, shown and maximised; Start follows.
MainFrame* ShowMainWindow(const std::u16string& folder);

}  // namespace quorvane
