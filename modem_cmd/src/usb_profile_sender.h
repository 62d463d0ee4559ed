// The USB-profile device service as the command module reaches it: the module knows the button's
// mode and the interface; which AT text goes out and where its steps are reported belongs to the
// tool that builds the module (the command-line tool and the desktop tool each have their own).
#pragma once

#include <optional>
#include <string>

#include "modem_cmd/src/tarnwell_binding.h"

namespace quorvanecmd {

enum Mode { kModeIdle = 0, kModeDisableAcm = 1, kModeEnableAcm = 2, kModeReboot = 3 };

// How one device command ended: its failure names what failed and why.
struct CommandResult {
  bool succeeded = false;
  std::string failure;
};

class UsbProfileSender {
 public:
  virtual ~UsbProfileSender() = default;
  // Sends the text for `mode` (kModeDisableAcm or kModeEnableAcm) to the interface.
  virtual CommandResult Send(TarnwellBinding& tarnwell, const std::u16string& interfaceId, int mode) = 0;
};

// One USB-profile command and the modem's reply text (when more than its length field came back).
struct UsbProfileExchange {
  CommandResult result;
  std::optional<std::string> reply;
};
UsbProfileExchange SetUsbProfile(TarnwellBinding& tarnwell, const std::u16string& interfaceId,
                                 const std::string& atText);

}  // namespace quorvanecmd
