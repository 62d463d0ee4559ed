// The command-line tool's USB-profile sender: its default texts or the customised line of
// tool.ini, its steps written to CMDlog.txt.
#pragma once

#include <optional>
#include <string>

#include "modem_cmd/src/output.h"
#include "modem_cmd/src/usb_profile_sender.h"

namespace quorvanecmd {

class ConsoleUsbProfileSender final : public UsbProfileSender {
 public:
  explicit ConsoleUsbProfileSender(Output& output) : m_Output(output) {}

  // The customised USB-profile line to send in place of the default texts (none: the defaults).
  void SetCustomProfile(std::optional<std::string> line) { m_CustomProfile = std::move(line); }

  CommandResult Send(TarnwellBinding& tarnwell, const std::u16string& interfaceId, int mode) override;

 private:
  Output& m_Output;
  std::optional<std::string> m_CustomProfile;
};

}  // namespace quorvanecmd
