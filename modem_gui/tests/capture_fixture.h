// A log page over the capture steps with a host of the test: the current folder is a folder of
// the test, batches are recorded instead of run, and the redirection switch answers as told.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "fakes.h"
#include "modem_gui/src/capture/system_capture_steps.h"
#include "modem_gui/src/log/log_page.h"
#include "modem_gui/src/log/log_page_ids.h"
#include "platform/text/codec.h"
#include "testing/peer_process.h"
#include "testing/source_folder.h"
#include "testing/stand_in_root.h"

namespace quorvane::testing {

namespace fs = std::filesystem;
namespace ids = log_page;

inline std::u16string Wide(const std::string& text) { return platform::text::Utf8ToUtf16(text); }

// What the batches of a test do when they run: end when told to, with the error output given.
struct RunState {
  // Read again at each Ended() call, so a test ends a run that is already under way by setting it.
  bool ended = false;
  std::string errorOutput;
};

// A run without a process behind it. It shares the state with the fixture, so the state lives on
// even if the fixture's pointer is replaced.
class ScriptedRun final : public BatchRun {
 public:
  explicit ScriptedRun(std::shared_ptr<RunState> state) : state_(std::move(state)) {}
  bool Ended() override { return state_->ended; }
  std::string ErrorOutput() override { return state_->errorOutput; }

 private:
  std::shared_ptr<RunState> state_;
};

// The arguments of one runBatch call, held as copies so that a test can check them after the call
// has returned.
struct LaunchedBatch {
  std::u16string file;
  std::u16string folder;
  BatchEnvironment environment;
  BatchRuns runs;
};

// Builds a started log page in a temporary folder, with a fake view and desktop and the real
// SystemCaptureSteps over a scripted host. Tests set the switches below, act on the page, then
// look at launched_ and at what the desktop recorded. Setting runState_->ended ends every run made
// with that state.
class CaptureTest : public ::testing::Test {
 protected:
  CaptureTest()
      : folder_(root_.path()),
        ini_(Wide(folder_.string()) + u"\\tool.ini"),
        history_(folder_ / "btnHistoryLog.txt", [] { return std::chrono::system_clock::from_time_t(0); }),
        steps_(Host()),
        page_(view_, desktop_, ini_, history_, steps_, Settings()) {
    // The files and the clock must be in place before OnInitDialog starts the page.
    fs::create_directories(folder_ / "out");
    EXPECT_TRUE(ini_.WriteDefaults());
    EXPECT_TRUE(ini_.Write(u"logDialogConfig", u"logPath", Wide((folder_ / "out").string())));
    desktop_.now = CollectionStart();
    page_.OnInitDialog();
    // What the page's start-up recorded is dropped, so a test finds only the runs and messages it
    // caused itself.
    desktop_.runs.clear();
    desktop_.messages.clear();
  }
  // Called while steps_ is being constructed. The lambdas hold `this` and read the switches when
  // they are called, so a test can change a switch after the page is up.
  CaptureHost Host() {
    CaptureHost host;
    host.currentFolder = [this] { return Wide(folder_.string()); };
    host.runBatch = [this](const std::u16string& file, const std::u16string& folder, const BatchEnvironment& environment,
                           BatchRuns runs) -> std::unique_ptr<BatchRun> {
      // Recorded before the switch is looked at: a batch that fails to start still appears in
      // launched_.
      launched_.push_back({file, folder, environment, runs});
      if (!batchStarts_) return nullptr;
      return std::make_unique<ScriptedRun>(runState_);
    };
    host.disableRedirection = [this] { return redirectionOff_; };
    host.revertRedirection = [this] { return redirectionBack_; };
    // One millisecond, so that the tests do not sit through a real pause.
    host.wwanStopPause = std::chrono::milliseconds(1);
    return host;
  }
  LogPageSettings Settings() {
    LogPageSettings settings;
    settings.defaultLogRoot = Wide((folder_ / "logs").string());
    return settings;
  }
  void Tick(const std::vector<int>& ticked) { testing::TickOnly(view_, ticked); }
  bool Idle() const { return testing::PageIdle(view_, page_); }
  // The root has native separators and the last part a backslash: with folder_ "/tmp/x" this gives
  // "/tmp/x/out\20240102-030405". It needs ToNativePath before it is used as a file name.
  std::string LogFolder() const { return (folder_ / "out").string() + "\\20240102-030405"; }
  // The quotation marks are part of the value, so it compares equal only to a path that is already
  // quoted.
  std::u16string OsFolder() const { return u"\"" + Wide(LogFolder()) + u"\\OSLog\\20240102-030405\""; }

  // The order of declaration is the order of construction: folder_ needs root_, ini_ and history_
  // need folder_, and page_ needs nearly all the rest. Keep steps_ and page_ last; they are then
  // also destroyed first, while what they refer to still exists.
  korvo::testing::ScopedTempRoot root_;
  fs::path folder_;
  ToolIni ini_;
  ButtonHistory history_;
  FakeView view_;
  FakeDesktop desktop_;
  std::vector<LaunchedBatch> launched_;
  // False makes runBatch return null, as when a batch cannot be started.
  bool batchStarts_ = true;
  std::shared_ptr<RunState> runState_ = std::make_shared<RunState>();
  bool redirectionOff_ = true;
  bool redirectionBack_ = true;
  SystemCaptureSteps steps_;
  LogPage page_;
};

using OsCaptureTest = CaptureTest;
using ModemCaptureTest = CaptureTest;

// A modem capture test with the core library's sample configuration as ".\config\Config.xml".
class TraceConfigTest : public ModemCaptureTest {
 protected:
  // Runs after the fixture's constructor, so the page has already been through OnInitDialog when
  // these files appear.
  void SetUp() override {
    fs::create_directories(folder_ / "config");
    for (const char* name : {"ResourceStrings.xml", "StyleSheet.xsl"}) {
      fs::copy_file(korvo::testing::SourceFolder() / "core" / "data" / name, folder_ / "config" / name);
    }
    // The copy gets a capital C, which matters where file names are case-sensitive.
    fs::copy_file(korvo::testing::SourceFolder() / "core" / "data" / "config.xml", ConfigFile());
  }
  fs::path ConfigFile() const { return folder_ / "config" / "Config.xml"; }
  // Evaluates an expression on the configuration as it is on disk now, using the external program
  // xmllint, which must be installed. A failed run marks the test as failed but still returns its
  // output.
  std::string XPath(const std::string& expression) {
    const auto run = korvo::testing::RunProgram({"xmllint", "--xpath", expression, ConfigFile().string()}, false);
    EXPECT_EQ(run.exitCode, 0) << expression;
    std::string text = run.output;
    // Removes one closing line break, so that the result compares directly with the expected text.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  std::u16string Ini(const char16_t* key) { return ini_.Read(u"logDialogConfig", key, 2048); }
};

}  // namespace quorvane::testing
