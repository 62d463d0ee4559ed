/*
 * Carries out the page's requests to the desktop by way of wxWidgets and the platform layer.
 * Message boxes and the folder picker open over the top-level window that holds the owner, while
 * timers report to the owner itself. Failures to open a document are left in the platform's last
 * error for the caller to read.
 */
#include "modem_gui/src/ui/wx_desktop.h"

#include <wx/log.h>
#include <wx/utils.h>

#include <filesystem>

#include "modem_gui/src/ui/folder_picker.h"
#include "modem_gui/src/ui/message_box.h"
#include "modem_gui/src/ui/wx_dialog_view.h"
#include "platform/error/last_error.h"
#include "platform/fs/paths.h"
#include "platform/process/process.h"
#include "platform/text/codec.h"

namespace quorvane {

int WxDesktop::Message(const std::u16string& text, const std::u16string& caption, MessageButtons buttons,
                       MessageIcon icon) {
  if (messageHook) return messageHook(text, buttons);
  return ShowMessageBox(wxGetTopLevelParent(owner_), text, caption, buttons, icon);
}

// Keeps one timer for each id, made on first use. Starting it again replaces the period, so
// setting id 5 to 1000 and then to 200 leaves one timer firing every 200 ms.
void WxDesktop::SetTimer(int id, unsigned milliseconds) {
  auto& timer = timers_[id];
  if (!timer) timer = std::make_unique<wxTimer>(owner_, id);
  timer->Start(static_cast<int>(milliseconds));
}

// An id that was never set is ignored. The stopped timer stays in the map for the next SetTimer.
void WxDesktop::KillTimer(int id) {
  const auto found = timers_.find(id);
  if (found != timers_.end()) found->second->Stop();
}

std::optional<std::u16string> WxDesktop::PickFolder(const std::u16string& startFolder) {
  return quorvane::PickFolder(wxGetTopLevelParent(owner_), startFolder);
}

bool WxDesktop::Run(const std::string& commandLine, bool hidden) { return StartedPrograms::Run(commandLine, hidden); }

bool WxDesktop::IsImageRunning(const std::string& imageName) { return platform::process::IsImageRunning(imageName); }

bool WxDesktop::OpenDocument(const std::u16string& file) {
  const std::filesystem::path native = platform::fs::ToNativePath(file);
  std::error_code noEntry;
  // The error_code overload does not throw: a missing or unreadable entry, or a folder, counts as
  // not found.
  if (!std::filesystem::is_regular_file(native, noEntry)) {
    platform::error::SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  // The toolkit's own complaint would go to the console only: the caller tells it.
  const wxLogNull quiet;
  if (wxLaunchDefaultApplication(wxString::FromUTF8(native.string()))) return true;
  platform::error::SetLastError(ERROR_NO_ASSOCIATION);
  return false;
}

}  // namespace quorvane
