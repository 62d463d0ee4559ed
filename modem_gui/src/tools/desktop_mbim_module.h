// The desktop tool's build of the MBIM command module: the same interpreter over Tarnwell as the
// command-line tool, with the desktop's own USB-profile texts and the customised line that the
// tools page keeps from tool.ini. Its reports go to the program's standard output; it keeps no
// command log.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "modem_cmd/src/command_log.h"
#include "modem_cmd/src/mbim_command_module.h"
#include "modem_cmd/src/output.h"
#include "modem_cmd/src/usb_profile_sender.h"
#include "modem_gui/src/shell/button_history.h"

namespace quorvane {

// The desktop's default texts: "MBIM" alone, or "MBIM;3ACM".
std::string DesktopDisableAcmText();
std::string DesktopEnableAcmText();

class DesktopUsbProfileSender final : public quorvanecmd::UsbProfileSender {
 public:
  DesktopUsbProfileSender(std::ostream& console, ButtonHistory& history) : console_(console), history_(history) {}

  // The customised line (marked) or none (the default texts).
  void SetCustomLine(std::optional<std::string> line) { customLine_ = std::move(line); }
  void ClearCustomLine() { customLine_.reset(); }
  const std::optional<std::string>& customLine() const { return customLine_; }

  quorvanecmd::CommandResult Send(quorvanecmd::TarnwellBinding& tarnwell, const std::u16string& interfaceId,
                                  int mode) override;

 private:
  std::ostream& console_;
  ButtonHistory& history_;
  std::optional<std::string> customLine_;
};

class DesktopMbimModule {
 public:
  DesktopMbimModule(std::ostream& console, ButtonHistory& history)
      : output_(console, noLog_), sender_(console, history), module_(output_, sender_) {}

  void SetCustomLine(std::optional<std::string> line) { sender_.SetCustomLine(std::move(line)); }
  void ClearCustomLine() { sender_.ClearCustomLine(); }
  const std::optional<std::string>& customLine() const { return sender_.customLine(); }

  // "BUTTON_1" (MBIM only), "BUTTON_2" (MBIM with ACM), "BUTTON_3" (reboot). The interface is
  // looked for anew at every button, as the modem may have rebooted since. True only when the
  // modem took the command.
  bool RunButton(std::string_view name);

 private:
  quorvanecmd::CommandLog noLog_;  // never opened: writes nothing
  quorvanecmd::Output output_;
  DesktopUsbProfileSender sender_;
  quorvanecmd::MbimCommandModule module_;
};

}  // namespace quorvane
