// The MBIM command module: a small command-line interpreter (Detect, ExtensionTest) over the
// bound Tarnwell functions, driven by buttons that choose the mode and the device service.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "modem_cmd/src/output.h"
#include "modem_cmd/src/tarnwell_binding.h"
#include "modem_cmd/src/usb_profile_sender.h"

namespace quorvanecmd {

enum Service { kServiceIdle = 0, kServiceUsbProfile = 2, kServiceFirmware = 3 };

class MbimCommandModule {
 public:
  // The USB-profile service's texts and reports are the sender's.
  MbimCommandModule(Output& output, UsbProfileSender& sender) : m_Output(output), m_Sender(sender) {}

  // The next Detect enumerates again: a modem that rebooted may come back as another interface.
  void ForgetInterface() { m_CurrentInterface.clear(); }

  // "BUTTON_1" (disable ACM), "BUTTON_2" (enable ACM), "BUTTON_3" (reboot): Detect, then the
  // device command. True when the command went through; any other name does nothing (false).
  bool RunButton(std::string_view name);

  // One interpreter line: words split at blanks, the current interface inserted as the second.
  void RunCommandLine(std::string_view line);

  const std::u16string& currentInterface() const { return m_CurrentInterface; }

 private:
  using Handler = void (MbimCommandModule::*)(std::vector<std::u16string>& words);
  struct CommandRow {
    std::u16string_view name;
    std::u16string_view alias;
    Handler handler;
  };
  static const CommandRow kCommandTable[];

  void RunCommandTable(std::vector<std::u16string>& words);
  void DetectCommand(std::vector<std::u16string>& words);
  void ExtensionTestCommand(std::vector<std::u16string>& words);
  void PrintCommandResult(const std::u16string& commandWord, const CommandResult& result);

  Output& m_Output;
  UsbProfileSender& m_Sender;
  int m_Mode = kModeIdle;
  int m_Service = kServiceIdle;
  std::u16string m_CurrentInterface;
  TarnwellBinding m_Tarnwell;
  bool m_bLastCommandSucceeded = false;
};

}  // namespace quorvanecmd
