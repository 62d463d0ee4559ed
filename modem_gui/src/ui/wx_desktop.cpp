#include "modem_gui/src/ui/wx_desktop.h"

#include <wx/dirdlg.h>
#include <wx/msgdlg.h>

#include "modem_gui/src/ui/wx_dialog_view.h"
#include "platform/process/process.h"
#include "platform/text/codec.h"

namespace quorvane {

int WxDesktop::Message(const std::u16string& text, const std::u16string& caption, MessageButtons buttons) {
  if (messageHook) return messageHook(text, buttons);
  const long style = wxICON_INFORMATION | (buttons == MessageButtons::kYesNo ? wxYES_NO : wxOK);
  const int answer = wxMessageBox(ToWx(text), ToWx(caption), style, owner_);
  if (answer == wxYES) return kIdYes;
  if (answer == wxNO) return kIdNo;
  return kIdOk;
}

void WxDesktop::SetTimer(int id, unsigned milliseconds) {
  auto& timer = timers_[id];
  if (!timer) timer = std::make_unique<wxTimer>(owner_, id);
  timer->Start(static_cast<int>(milliseconds));
}

void WxDesktop::KillTimer(int id) {
  const auto found = timers_.find(id);
  if (found != timers_.end()) found->second->Stop();
}

std::optional<std::u16string> WxDesktop::PickFolder() {
  wxDirDialog picker(owner_, wxEmptyString, wxEmptyString, wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
  if (picker.ShowModal() != wxID_OK) return std::nullopt;
  return FromWx(picker.GetPath());
}

bool WxDesktop::Run(const std::string& commandLine, bool hidden) { return StartedPrograms::Run(commandLine, hidden); }

bool WxDesktop::IsImageRunning(const std::string& imageName) { return platform::process::IsImageRunning(imageName); }

}  // namespace quorvane
