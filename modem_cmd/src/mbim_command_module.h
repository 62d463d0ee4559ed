// The MBIM command module: a small command-line interpreter (Detect, ExtensionTest) over the
// bound Tarnwell functions, driven by buttons that choose the mode and the device service.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modem_cmd/src/output.h"
#include "modem_cmd/src/tarnwell_binding.h"

namespace quorvanecmd {

inline constexpr char16_t kUsbProfileServiceId[] = u"{FA142322-166B-4fd9-89F0-99BE90AE8E3D}";
inline constexpr char16_t kFirmwareServiceId[] = u"{0ED374CB-F835-4474-BC11-3B3FD76F5641}";
inline constexpr ULONG kServiceCommandId = 1;

enum Mode { kModeIdle = 0, kModeDisableAcm = 1, kModeEnableAcm = 2, kModeReboot = 3 };
enum Service { kServiceIdle = 0, kServiceUsbProfile = 2, kServiceFirmware = 3 };

// How one device command ended: its failure names what failed and why.
struct CommandResult {
  bool succeeded = false;
  std::string failure;
};

class MbimCommandModule {
 public:
  explicit MbimCommandModule(Output& output) : m_Output(output) {}

  // The customised USB-profile line to send in place of the default texts (none: the defaults).
  void SetCustomProfile(std::optional<std::string> line);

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
  CommandResult SendUsbProfileCommand(const std::u16string& interfaceId);
  std::optional<std::string> ChooseUsbProfileText(std::string* refusal) const;
  void PrintCommandResult(const std::u16string& commandWord, const CommandResult& result);
  // The modem's own code for the last refused call, as text ("" when it cannot be asked).
  std::string LastMbimErrorText() const;

  Output& m_Output;
  int m_Mode = kModeIdle;
  int m_Service = kServiceIdle;
  std::u16string m_CurrentInterface;
  TarnwellBinding m_Tarnwell;
  bool m_bCustomProfile = false;
  std::string m_CustomProfile;
  bool m_bLastCommandSucceeded = false;
};

}  // namespace quorvanecmd
