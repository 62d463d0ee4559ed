// The desktop services of the program: message boxes, timers on the page's window, the folder
// picker, the clock and programs started through the platform.
#pragma once

#include <wx/timer.h>
#include <wx/window.h>

#include <functional>
#include <map>
#include <memory>

#include "modem_gui/src/shell/started_programs.h"
#include "modem_gui/src/ui/dialog_view.h"

namespace quorvane {

class WxDesktop final : public IDesktop {
 public:
  // Timer events go to `owner` with the timer id as the event id; the programs that run until
  // stopped are held in `programs`, which the window's desktops share.
  WxDesktop(wxWindow* owner, StartedPrograms& programs) : owner_(owner), programs_(programs) {}

  using IDesktop::Message;
  int Message(const std::u16string& text, const std::u16string& caption, MessageButtons buttons,
              MessageIcon icon) override;
  void SetTimer(int id, unsigned milliseconds) override;
  void KillTimer(int id) override;
  std::chrono::system_clock::time_point Now() const override { return std::chrono::system_clock::now(); }
  std::optional<std::u16string> PickFolder(const std::u16string& startFolder) override;
  bool Run(const std::string& commandLine, bool hidden) override;
  bool RunUntilStopped(const std::string& commandLine, std::chrono::milliseconds endsAloneWithin) override {
    return programs_.RunUntilStopped(commandLine, endsAloneWithin);
  }
  std::vector<std::u16string> EndRunningPrograms() override { return programs_.EndRunning(); }
  bool IsImageRunning(const std::string& imageName) override;
  bool OpenDocument(const std::u16string& file) override;

  // Where message boxes go instead of the screen (a smoke test answers them itself).
  std::function<int(const std::u16string&, MessageButtons)> messageHook;

 private:
  wxWindow* owner_;
  StartedPrograms& programs_;
  std::map<int, std::unique_ptr<wxTimer>> timers_;
};

}  // namespace quorvane
