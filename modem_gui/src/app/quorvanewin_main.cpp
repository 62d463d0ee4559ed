// Quorvanewin: the desktop modem tool. One instance per user session.
#include <wx/app.h>

#include <filesystem>

#include "modem_gui/src/shell/single_instance.h"
#include "modem_gui/src/ui/main_frame.h"
#include "modem_gui/src/ui/message_box.h"
#include "modem_gui/src/ui/wx_dialog_view.h"
#include "platform/fs/paths.h"
#include "platform/kernel_object.h"
#include "platform/process/file_size_limit.h"
#include "platform/text/codec.h"

namespace {

class QuorvanewinApp final : public wxApp {
 public:
  bool OnInit() override {
    // Ignoring SIGXFSZ makes a write past the file size limit fail with an error instead of ending
    // the program.
    platform::process::IgnoreFileSizeLimitSignal();
    const quorvane::InstanceClaim claim = quorvane::ClaimSingleInstance();
    if (claim.mutex == nullptr) {
      quorvane::ShowMessageBox(nullptr, claim.refusal, u"Quorvane", quorvane::MessageButtons::kOk);
      // False from OnInit ends the program before its event loop, and wxWidgets then does not call
      // OnExit.
      return false;
    }
    guard_ = claim.mutex;
    // In Windows form, as every path the tool keeps or shows.
    std::error_code noFolder;
    // The error_code overload does not throw when the folder cannot be read; "." is passed on
    // instead.
    const std::filesystem::path current = std::filesystem::current_path(noFolder);
    quorvane::ShowMainWindow(noFolder ? u"." : platform::fs::ToWindowsPath(current))->Start();
    return true;
  }
  int OnExit() override {
    // The mutex is held until the event loop is over, so the claim lasts as long as the window.
    if (guard_ != nullptr) platform::CloseHandle(guard_);
    return wxApp::OnExit();
  }

 private:
  HANDLE guard_ = nullptr;
};

}  // namespace

wxIMPLEMENT_APP(QuorvanewinApp);
