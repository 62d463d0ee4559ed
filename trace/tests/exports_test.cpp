// The shared library as a front end sees it: its dynamic symbols exactly the static class and
// the device record, and a trace run through the header alone, against the simulated modem of
// the stand-in root.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <vector>

#include "Mendrake/DispatchObj.h"
#include "Mendrake/DispatchVocabulary.h"
#include "Mendrake/Parvell.h"
#include "Sollwick/Sollwick.h"
#include "platform/fs/tests/temp_root.h"
#include "platform/mbn/backend/simulated_modem.h"

namespace {

std::set<std::string> Lines(const std::string& command) {
  std::set<std::string> lines;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return lines;
  char line[1024];
  while (fgets(line, sizeof line, pipe) != nullptr) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    lines.insert(text);
  }
  pclose(pipe);
  return lines;
}

TEST(SollwickExports, DynamicSymbolsAreExactlyTheStaticClassAndTheDeviceRecord) {
  // Demangled names only: the addresses differ from build to build.
  const std::set<std::string> defined =
      Lines("nm -DC --defined-only '" + std::string(SOLLWICK_LIBRARY) + "' | cut -d' ' -f3-");
  std::set<std::string> expected;
  std::ifstream in(SOLLWICK_EXPECTED_EXPORTS);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) expected.insert(line);
  }
  EXPECT_EQ(defined, expected);
}

std::mutex g_lock;
std::condition_variable g_changed;
std::vector<int> g_events;  // codes, and the results of the outcomes
int g_lastSize = 0;

void OnUiEvent(void* obj) {
  auto* event = static_cast<DispatchObj*>(obj);
  std::lock_guard lock(g_lock);
  CParmObj value;
  if (event->GetCode() == uiTraceFileSize) {
    if (event->GetParam(prmTraceFileSize, &value)) g_lastSize = value.GetIntValue();
  } else {
    g_events.push_back(event->GetCode());
    g_events.push_back(event->GetParam(prmResult, &value) ? value.GetIntValue() : -99);
  }
  g_changed.notify_all();
}

template <class Predicate>
bool WaitUntil(Predicate predicate) {
  std::unique_lock lock(g_lock);
  return g_changed.wait_for(lock, std::chrono::seconds(30), predicate);
}

TEST(SollwickExports, AFrontEndRunsATraceThroughTheHeaderAlone) {
  platform::fs::testing::ScopedTempRoot root;
  const auto config = root.path() / "config";
  std::filesystem::create_directories(config);
  std::ofstream(config / "config.xml") << "<Configuration><TraceDir>%USERLOCALDATA\\Traces</TraceDir>"
                                          "<TraceLevel>3</TraceLevel><ResourceFile>ResourceStrings.xml</ResourceFile>"
                                          "</Configuration>";
  std::ofstream(config / "ResourceStrings.xml") << "<ResourceStrings/>";
  std::filesystem::create_directories(root.path() / "dev" / "mbn");
  std::ofstream(root.path() / "dev" / "mbn" / "scenario.json") << R"({"interfaces": [{
    "id": "{AAAAAAAA-0000-0000-0000-000000000001}",
    "caps": {"device_id": "356938035643809", "manufacturer": "Korvo", "model": "KM7360", "firmware_info": "7.1.2"},
    "ready_state": 1, "subscriber_id": "262011234567890", "home_provider": {"id": "26201", "name": "Telekom", "state": 1},
    "trace": {"block_bytes": 100, "interval_ms": 1, "total": 10},
    "services": [{"id": "{0ED374CB-F835-4474-BC11-3B3FD76F5641}", "set": {"1": {}}},
                 {"id": "{59A7F323-FE5A-4301-B185-B8EA9E6167B7}", "set": {"1": {}}}]}]})";
  const std::string folder = config.string();
  ASSERT_TRUE(Parvell::LoadConfig(std::u16string(folder.begin(), folder.end()).c_str()));

  IDispatcher* dispatcher = Sollwick::StartDispatch();
  ASSERT_NE(dispatcher, nullptr);
  EXPECT_EQ(Sollwick::GetDispatch(), dispatcher);
  dispatcher->SetCallbackFunc(&OnUiEvent);
  Sollwick::DetectDevice();
  Sollwick::StartTrace(nullptr);
  EXPECT_TRUE(WaitUntil([] { return g_lastSize == 1000; }));
  Sollwick::StopTrace();
  EXPECT_TRUE(WaitUntil([] { return g_events.size() >= 6; }));
  Sollwick::StopDispatch();
  EXPECT_EQ(g_events, (std::vector<int>{uiDeviceInformation, 0, uiTraceStarted, 0, uiTraceStopped, 0}));

  DEVICE_INFORMATION info;
  EXPECT_TRUE(Sollwick::GetDeviceInformation(&info));
  EXPECT_EQ(static_cast<std::string>(info.m_Model), "KM7360");
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root.path() / "Users")) {
    if (entry.path().extension() == ".kvtr") files.push_back(entry.path());
  }
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(std::filesystem::file_size(files[0]), 1000u);
  mbn::InstallModem(nullptr);
  Parvell::CloseConfig();
}

}  // namespace
