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
  // Close and exit: false when the window stays open. When it closes, what the tool started and
  // still runs has been ended (EndPrograms).
  bool OnClose();
  // Ends what the tool started and still runs, and leaves tool.ini saying so: the modem trace is
  // told by its mark first, so that it may end by itself; what could not be ended is told.
  void EndPrograms();
  // A close that may not be refused: the options saved and what still runs ended, without a question.
  void OnCloseWithoutAsking();
  void OnEndSession();
  // Help, Help: ".\help\mm.chm" opened with its viewer, maximised; a help file that is not there,
  // or that cannot be opened, is told.
  void OnHelp();

 private:
  IDesktop& desktop_;
  const ToolIni& ini_;
  LogPage& logPage_;
  DevToolsPage* toolsPage_ = nullptr;
};

}  // namespace quorvane
