// What the smoke tests under a display server share: running the toolkit's events as the
// program's main loop would, and running the screenshot tools.
#pragma once

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/utils.h>

#include <filesystem>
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
