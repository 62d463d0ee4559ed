// The modem tools page: the modem's USB profile and reset over MBIM, its power over the GPIO
// reset driver, and the core-dump settings and trigger through the AT tool. The main window
// creates it but offers no way to it; within it the GPIO and core-dump groups stay hidden.
#pragma once

#include <chrono>
#include <string>

#include "modem_gui/src/shell/button_history.h"
#include "modem_gui/src/shell/public_data.h"
#include "modem_gui/src/shell/tool_ini.h"
#include "modem_gui/src/tools/desktop_mbim_module.h"
#include "modem_gui/src/tools/gpio_control.h"
#include "modem_gui/src/tools/tools_host.h"
#include "modem_gui/src/ui/dialog_view.h"

namespace quorvane {

// The help texts of the page, as it fills them.
extern const char16_t* const kMbimHelpText;
extern const char16_t* const kGpioHelpText;
extern const char16_t* const kCoreDumpHelpText;

class DevToolsPage {
 public:
  DevToolsPage(IDialogView& view, IDesktop& desktop, const ToolIni& ini, ButtonHistory& history, PublicData& shared,
               DesktopMbimModule& mbim, GpioControl& gpio, ToolsHost host);

  void OnInitDialog();
  // When the page would be shown, and after the USB-profile dialog.
  void Refresh();
  void OnTimer(int id);

  void OnMbim();
  void OnMbimAcm();
  void OnResetModem();
  void OnGpioOn();
  void OnGpioOff();
  void OnGpioReset();
  void OnConfigUsbProfile();
  void OnConfigure();
  void OnTriggerCoreDump();

  bool switchingReady() const { return switchingReady_; }
  IDialogView& view() { return view_; }

 private:
  struct GpioButton;
  // The switching guard: false (after telling the wait) while an earlier press still switches.
  bool Guard(int holdSeconds, const char* historyEntry);
  void RunGpio(const GpioButton& button);
  // Reads atConfig and sets the custom mark and line from it; the text read.
  std::u16string LoadCustomLine();
  // The AT port when it is one, else the message (nullopt).
  std::optional<int> AtPort();
  // " -t" on the port: the modem answered OK, else the message (false).
  bool TestAtPort(int port);
  std::optional<DWORD> RunDobrisk(int port, const char* action);
  bool AskYes(const char16_t* question);
  void Tell(const std::u16string& text, MessageIcon icon = MessageIcon::kInformation);

  IDialogView& view_;
  IDesktop& desktop_;
  const ToolIni& ini_;
  ButtonHistory& history_;
  PublicData& shared_;
  DesktopMbimModule& mbim_;
  GpioControl& gpio_;
  ToolsHost host_;
  bool switchingReady_ = true;
  std::chrono::system_clock::time_point lastPress_;
};

}  // namespace quorvane
