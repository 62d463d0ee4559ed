// The main window's logic: the tool.ini check at start, the page tree, the close, exit and
// session-end flows.
#pragma once

#include <string>

#include "modem_gui/src/log/log_page.h"
#include "modem_gui/src/shell/tool_ini.h"
#include "modem_gui/src/ui/dialog_view.h"

namespace quorvane {

class DevToolsPage;

inline constexpr int kMainDialog = 102;
inline constexpr int kTree = 1000;
inline constexpr int kMinimumWidth = 800;
inline constexpr int kMinimumHeight = 600;
inline constexpr const char16_t* kLogPageEntry = u"MOBILE BROADBAND LOG";

// The tool.ini path: the folder that is current when the main window opens (at most 255
// characters) and "\tool.ini".
std::u16string ToolIniPath(const std::u16string& currentFolder);

class MainWindow {
 public:
  MainWindow(IDesktop& desktop, const ToolIni& ini, LogPage& logPage) : desktop_(desktop), ini_(ini), logPage_(logPage) {}

  // Version check of tool.ini (defaults for a missing or older file), then the log page's start-up.
  void OnInitDialog();
  // The tools page, which no tree entry names (none: the window has no tools page).
  void SetToolsPage(DevToolsPage* toolsPage) { toolsPage_ = toolsPage; }
  // The page switch for the selected tree entry's text; "DEVTOOLS" would show the tools page.
  void OnTreeSelection(const std::u16string& entry);
  // Close and exit: false when the window stays open.
  bool OnClose();
  void OnEndSession();

 private:
  IDesktop& desktop_;
  const ToolIni& ini_;
  LogPage& logPage_;
  DevToolsPage* toolsPage_ = nullptr;
};

}  // namespace quorvane
