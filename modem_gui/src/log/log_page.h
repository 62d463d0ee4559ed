// The log page: the output folder, the log items, START and STOP of one collection, the moving
// progress bar and the folder sizes, with the options kept in tool.ini.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "modem_gui/src/log/capture_steps.h"
#include "modem_gui/src/shell/button_history.h"
#include "modem_gui/src/shell/tool_ini.h"
#include "modem_gui/src/ui/dialog_view.h"

namespace quorvane {

class HiddenFeatures;
class ConfigBPlogComandDialog;
// Shows the trace command dialog modally over its logic; command_dialog::kSave or kCancel.
using ShowCommandDialog = std::function<int(ConfigBPlogComandDialog&)>;

struct LogPageSettings {
  std::u16string defaultLogRoot = u"c:\\logs";
  std::u16string usbPcapProgram = u"c:\\Program Files\\USBPcap\\USBPcapCMD.exe";
  std::u16string usbPcapDownload = u"https://example.invalid/usbpcap";
  std::u16string screenRecorderDownload = u"https://example.invalid/ocam";
};

class LogPage {
 public:
  LogPage(IDialogView& view, IDesktop& desktop, const ToolIni& ini, ButtonHistory& history, ICaptureSteps& steps,
          LogPageSettings settings = {});

  void OnInitDialog();
  void LoadOptions();
  void SaveOptions();
  void RefreshState();
  void EnableOptions(bool enable);
  bool CheckLogPath();

  void OnChoosePath();
  void OnStart();
  // False when the collection goes on because the modem trace could not be told to stop.
  bool OnStop();
  // As the tool exits: a modem trace of this page still running is told to stop by its mark, so
  // that it may end by itself before the tool ends what still runs.
  void OnExit();
  void OnTimer(int id);
  void OnUsbpcap();
  void OnPackageLogs();
  void OnBplog();
  void OnOcam();
  // The modem trace settings and the core-dump box.
  void OnBnClickedCoredump();
  void OnBnClickedConfigXsystrace();
  void OnCbnSelchangeLogLevel();
  void OnCbnSelchangeSplitSize();
  // The window that shows the trace command dialog; without one the dialog counts as cancelled.
  void SetCommandDialog(ShowCommandDialog show) { showCommandDialog_ = std::move(show); }

  // Called by the capture steps once a batch runs.
  void StartBatchLaunched();
  void StopBatchLaunched();
  // Called by the start batch step when its batch cannot be made.
  void RestoreStart();

  // The features the page builds but never offers (none: they are left out altogether).
  void SetHiddenFeatures(HiddenFeatures* hidden) { hidden_ = hidden; }
  HiddenFeatures* hiddenFeatures() { return hidden_; }

  IDialogView& view() { return view_; }
  IDesktop& desktop() { return desktop_; }
  const ToolIni& ini() const { return ini_; }
  ButtonHistory& history() { return history_; }

  // Page state shared with the capture steps.
  std::u16string m_logFolder;
  bool m_startBusy = false;
  bool m_anyOsItem = false;
  bool m_serviceRunning = false;
  int m_progress = 0;
  bool m_stopModemSize = true;
  bool m_stopOsSize = true;
  std::u16string m_modemLogFolder;
  std::u16string m_osLogFolder;
  bool m_screenRecorderBusy = false;
  // The modem trace settings, as the configuration file keeps them.
  std::u16string m_traceDir;
  std::u16string m_traceLevel;
  std::u16string m_traceCommand;
  std::u16string m_traceLevelEnabled;
  std::u16string m_splitSize;
  // Selects the hidden MBIM route at START; nothing sets it.
  bool m_useMbimRoute = false;

 private:
  bool FolderExists(const std::u16string& windowsPath) const;
  void ShowFolderSize(int control, const std::u16string& folder);
  void Refuse();

  IDialogView& view_;
  IDesktop& desktop_;
  const ToolIni& ini_;
  ButtonHistory& history_;
  ICaptureSteps& steps_;
  LogPageSettings settings_;
  std::map<int, std::vector<std::u16string>> listedEntries_;  // by size control
  HiddenFeatures* hidden_ = nullptr;
  ShowCommandDialog showCommandDialog_;
};

}  // namespace quorvane
