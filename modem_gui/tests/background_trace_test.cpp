// The background trace with the real command-line modem tool on the simulated modem: START's step
// starts "Quorvanecmd mstart", which traces into the collection's ModemLog folder, and STOP's
// stop action ends it through the ini mark.
#include <unistd.h>

#include <fstream>

#include "capture_fixture.h"
#include "running_page.h"
#include "modem_gui/src/log/page_functions.h"
#include "platform/fs/paths.h"
#include "platform/process/process.h"

namespace quorvane {
namespace {

using testing::WaitUntil;
using testing::Wide;
namespace fs = std::filesystem;
namespace ids = log_page;

TEST(BackgroundTrace, QuorvanecmdTracesFromStartUntilStopClearsTheMark) {
  korvo::testing::ScopedTempRoot root;
  const fs::path work = root.path() / "work";
  testing::PrepareModemTrace(root.path(), work);
  const fs::path previous = fs::current_path();
  fs::current_path(work);

  testing::RunningPage running(work);
  SystemCaptureSteps& steps = running.steps;
  LogPage& page = running.page;
  testing::FakeView& view = running.view;
  const std::u16string logFolder = Wide(work.string()) + u"\\20240102-030405";

  steps.StartBackgroundTrace(page, logFolder);
  const fs::path modemLog = platform::fs::ToNativePath(logFolder + u"\\ModemLog");
  auto traceBytes = [&] {
    std::uintmax_t bytes = 0;
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(modemLog, ignored)) {
      if (entry.is_regular_file()) bytes += entry.file_size();
    }
    return bytes;
  };
  EXPECT_TRUE(WaitUntil([&] { return traceBytes() >= 1000u; })) << traceBytes();
  EXPECT_TRUE(platform::process::IsImageRunning("Quorvanecmd"));

  view.SetChecked(ids::kBpLog, true);
  page.m_logFolder = QuotePath(logFolder);
  page.m_osLogFolder = QuotePath(logFolder + u"\\OSLog\\x");
  ASSERT_EQ(steps.WriteAndRunStopBatch(page), StopBatchResult::kLaunched);
  EXPECT_TRUE(WaitUntil([] { return !platform::process::IsImageRunning("Quorvanecmd"); }));
  fs::current_path(previous);
}

}  // namespace
}  // namespace quorvane
