// What the modem tools page needs of the machine beyond the page's desktop: the current folder
// (where the AT tool writes log.txt), running the AT tool and waiting for it, the page's fixed
// pauses and the modal USB-profile dialog. Tests replace each.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/types.h"

namespace quorvane {

// What the USB-profile dialog gives back when it ends with OK.
struct UsbProfileChoice {
  std::u16string acmCount;
  std::u16string command;
};

struct ToolsHost {
  // Windows path text of the current folder.
  std::function<std::u16string()> currentFolder;
  // Runs the 8-bit command line hidden in `folder` and waits for it without a time limit: its
  // exit code, or nullopt when it could not be started.
  std::function<std::optional<DWORD>(const std::string& commandLine, const std::u16string& folder)> runAndWait;
  // Starts it hidden in `folder` and leaves it running; false when it could not be started.
  std::function<bool(const std::string& commandLine, const std::u16string& folder)> startHidden;
  std::function<void(int milliseconds)> sleep;
  // Shows the USB-profile dialog modally; nullopt unless it ended with OK.
  std::function<std::optional<UsbProfileChoice>()> configUsbProfile;
  // Shows the TraceView dialog modally: the symbol files ticked, nullopt unless it ended with OK.
  std::function<std::optional<std::vector<std::u16string>>()> choosePdbFiles;
};

// The machine's own: the process's current folder, the platform's program start, a real sleep;
// the dialog is the window's to set.
ToolsHost MachineToolsHost();

}  // namespace quorvane
