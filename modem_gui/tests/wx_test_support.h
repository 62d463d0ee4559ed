// What the smoke tests under a display server share: running the toolkit's events as the
// program's main loop would, a user inside a modal dialog, the checks of fonts and of texts that
// must not be cut, and running the screenshot tools.
#pragma once

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/process/process.h"
#include "platform/sync/wait.h"
#include "platform/text/codec.h"

namespace quorvane::testing {

inline void Pump(int rounds = 20) {
  wxEventLoopBase* loop = wxEventLoopBase::GetActive();
  for (int i = 0; i < rounds; ++i) {
    wxTheApp->ProcessPendingEvents();
    while (loop->Pending()) loop->Dispatch();
    // Idle time, as the loop would give it: windows that were destroyed go away for good.
    wxTheApp->ProcessIdle();
    wxMilliSleep(10);
  }
}

inline bool RunTool(const std::string& commandLine) {
  auto process = platform::process::Start(platform::text::Utf8ToUtf16(commandLine), u"", platform::process::Show::kHidden);
  return process != nullptr && process->Wait(60000) == WAIT_OBJECT_0 && process->ExitCode() == 0;
}

// Writes what the display server shows of `xwdTarget` (the screen, "-root", or one window,
// "-name <title>": a dialog is drawn apart from the screen's depth) as the PNG `png` beside the
// test program, through `scratch`.
inline void Screenshot(const std::filesystem::path& scratch, const std::string& png,
                       const std::string& xwdTarget = "-root") {
  namespace fs = std::filesystem;
  const fs::path shot = fs::read_symlink("/proc/self/exe").parent_path() / png;
  const fs::path raw = scratch / "screen.xwd";
  EXPECT_TRUE(RunTool("xwd -silent " + xwdTarget + " -out " + raw.string()));
  EXPECT_TRUE(RunTool("convert " + raw.string() + " " + shot.string()));
  EXPECT_GT(fs::file_size(shot), 1000u);
}

// Acts as the user of a modal dialog: once the dialog of `dialogId` runs its own loop, `act` runs
// once from inside that loop, as a click would. Until then it keeps looking, however long the
// dialog takes to come up (acting before the loop runs would end nothing).
class ModalUser {
 public:
  ModalUser(wxWindow& owner, int dialogId, std::function<void(wxDialog&)> act)
      : owner_(&owner), timerId_(wxWindow::NewControlId()), timer_(&owner, timerId_), dialogId_(dialogId),
        act_(std::move(act)) {
    owner.Bind(wxEVT_TIMER, &ModalUser::OnTimer, this, timerId_);
    timer_.Start(20);
  }
  ~ModalUser() {
    timer_.Stop();
    // The owner may have gone first, with the window the test destroyed.
    if (owner_) owner_->Unbind(wxEVT_TIMER, &ModalUser::OnTimer, this, timerId_);
  }
  bool acted() const { return acted_; }

 private:
  void OnTimer(wxTimerEvent&) {
    auto* dialog = dynamic_cast<wxDialog*>(wxWindow::FindWindowById(dialogId_));
    if (acted_ || dialog == nullptr || !dialog->IsModal()) return;
    acted_ = true;
    timer_.Stop();
    act_(*dialog);
  }

  wxWeakRef<wxWindow> owner_;
  int timerId_;
  wxTimer timer_;
  int dialogId_;
  std::function<void(wxDialog&)> act_;
  bool acted_ = false;
};

// The control's font is the page's with its logical height changed by `heightChange` pixels
// (negative heights: +2 is two pixels smaller) and the given weight, in the page's face.
inline void ExpectDerivedFont(const wxWindow& control, const wxFont& page, int heightChange, int weight) {
  SCOPED_TRACE(control.GetId());
  const wxFont font = control.GetFont();
  EXPECT_EQ(font.GetFaceName(), page.GetFaceName());
  EXPECT_EQ(font.GetNumericWeight(), weight);
  // Pixels of 1/96 inch, to the nearest whole point the toolkit can draw a control's text in.
  EXPECT_EQ(font.GetFractionalPointSize(), std::round(page.GetFractionalPointSize() - heightChange * 0.75));
}

// Nothing of the control's text is cut: a single-line edit is as wide as its text needs, a
// multi-line one shows the last character of its text inside its height, any other control is
// at least as large as its best size (its caption or its widest entry).
inline void ExpectTextFits(const wxWindow& control) {
  SCOPED_TRACE(control.GetId());
  if (const auto* edit = dynamic_cast<const wxTextCtrl*>(&control)) {
    if (edit->IsMultiLine()) {
      const wxPoint last = edit->PositionToCoords(edit->GetLastPosition());
      ASSERT_NE(last, wxDefaultPosition);
      EXPECT_LE(last.y + edit->GetCharHeight(), edit->GetClientSize().y) << edit->GetValue();
    } else {
      EXPECT_LE(edit->GetSizeFromTextSize(edit->GetTextExtent(edit->GetValue()).x).x, edit->GetSize().x)
          << edit->GetValue();
    }
    return;
  }
  EXPECT_GE(control.GetSize().x, control.GetBestSize().x) << control.GetLabel();
  EXPECT_GE(control.GetSize().y, control.GetBestSize().y) << control.GetLabel();
}

// A suite whose tests run with the toolkit started once, as in a program, and a loop of its own.
class WxAppSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "quorvanewin_tests";
    static char* argv[] = {name, nullptr};
    wxApp::SetInstance(new wxApp);
    ASSERT_TRUE(wxEntryStart(argc, argv));
    ASSERT_TRUE(wxTheApp->CallOnInit());
    loop_ = new wxEventLoop;
    wxEventLoopBase::SetActive(loop_);
  }
  static void TearDownTestSuite() {
    wxEventLoopBase::SetActive(nullptr);
    delete loop_;
    wxEntryCleanup();
  }
  static inline wxEventLoop* loop_ = nullptr;
};

}  // namespace quorvane::testing
