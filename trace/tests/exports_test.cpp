// The shared library as a front end sees it: its dynamic symbols exactly the static class and
// the device record, and a trace run through the header alone, against the simulated modem of
// the stand-in root.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <vector>

#include "Mendrake/DispatchObj.h"
#include "Mendrake/DispatchVocabulary.h"
#include "Mendrake/Parvell.h"
#include "Sollwick/Sollwick.h"
#include "testing/peer_process.h"
#include "testing/stand_in_root.h"
#include "platform/mbn/backend/simulated_modem.h"

namespace {

// The demangled names of the defined dynamic symbols: the addresses differ from build to build.
std::set<std::string> DefinedNames(const std::string& library) {
  // A set, because different symbols can demangle to the same text, such as the variants of one
  // constructor.
  std::set<std::string> names;
  const korvo::testing::ProgramResult nm = korvo::testing::RunProgram({"nm", "-DC", "--defined-only", library}, false);
  EXPECT_EQ(nm.exitCode, 0);
  std::istringstream lines(nm.output);
  for (std::string text; std::getline(lines, text);) {
    // "<address> <type> <name>": the name is what follows the second space.
    const std::size_t type = text.find(' ');
    // A line without a space passes npos on: npos + 1 would wrap to 0 and start the search over.
    // Demangled names may hold spaces themselves, so "0000000000001234 T Foo::Bar(int, char)" is
    // cut at its second space only and gives "Foo::Bar(int, char)".
    const std::size_t name = type == std::string::npos ? type : text.find(' ', type + 1);
    // A line of another shape becomes an empty name. The expected set never holds one, so such a
    // line fails the comparison instead of being passed over.
    names.insert(name == std::string::npos ? std::string() : text.substr(name + 1));
  }
  return names;
}

TEST(SollwickExports, DynamicSymbolsAreExactlyTheStaticClassAndTheDeviceRecord) {
  const std::set<std::string> defined = DefinedNames(SOLLWICK_LIBRARY);
  std::set<std::string> expected;
  std::ifstream in(SOLLWICK_EXPECTED_EXPORTS);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) expected.insert(line);
  }
  EXPECT_EQ(defined, expected);
}

// Guards the events and the size below, which the callback writes while the test waits for them.
std::mutex g_lock;
std::condition_variable g_changed;
std::vector<int> g_events;  // codes, and the results of the outcomes
int g_lastSize = 0;

// Size reports only overwrite the latest value, since their number depends on the run; every other
// event is appended as a pair of code and result, so the order of outcomes can be compared
// exactly.
void OnUiEvent(void* obj) {
  auto* event = static_cast<DispatchObj*>(obj);
  std::lock_guard lock(g_lock);
  CParmObj value;
  if (event->GetCode() == uiTraceFileSize) {
    if (event->GetParam(prmTraceFileSize, &value)) g_lastSize = value.GetIntValue();
  } else {
    g_events.push_back(event->GetCode());
    // -99 stands for an event without a result, so a missing one can't pass for the expected 0.
    g_events.push_back(event->GetParam(prmResult, &value) ? value.GetIntValue() : -99);
  }
  g_changed.notify_all();
}

// The predicate runs with g_lock held, so it may read the globals but must not lock again. After
// 30 seconds without success the answer is false.
template <class Predicate>
bool WaitUntil(Predicate predicate) {
  std::unique_lock lock(g_lock);
  return g_changed.wait_for(lock, std::chrono::seconds(30), predicate);
}

TEST(SollwickExports, AFrontEndRunsATraceThroughTheHeaderAlone) {
  korvo::testing::ScopedTempRoot root;
  const auto config = root.path() / "config";
  std::filesystem::create_directories(config);
  std::ofstream(config / "config.xml") << "<Configuration><TraceDir>%USERLOCALDATA\\Traces</TraceDir>"
                                          "<TraceLevel>3</TraceLevel><ResourceFile>ResourceStrings.xml</ResourceFile>"
                                          "</Configuration>";
  std::ofstream(config / "ResourceStrings.xml") << "<ResourceStrings/>";
  std::filesystem::create_directories(root.path() / "dev" / "mbn");
  // Ten blocks of 100 bytes: the trace is complete at 1000 bytes, the figure both the size report
  // and the file are checked against.
  std::ofstream(root.path() / "dev" / "mbn" / "scenario.json") << R"({"interfaces": [{
    "id": "{AAAAAAAA-0000-0000-0000-000000000001}",
    "caps": {"device_id": "356938035643809", "manufacturer": "Korvo", "model": "KM7360", "firmware_info": "7.1.2"},
    "ready_state": 1, "subscriber_id": "262011234567890", "home_provider": {"id": "26201", "name": "Telekom", "state": 1},
    "trace": {"block_bytes": 100, "interval_ms": 1, "total": 10},
    "services": [{"id": "{0ED374CB-F835-4474-BC11-3B3FD76F5641}", "set": {"1": {}}},
                 {"id": "{59A7F323-FE5A-4301-B185-B8EA9E6167B7}", "set": {"1": {}}}]}]})";
  const std::string folder = config.string();
  // Each char is widened on its own, which suits an ASCII path.
  ASSERT_TRUE(Parvell::LoadConfig(std::u16string(folder.begin(), folder.end()).c_str()));

  IDispatcher* dispatcher = Sollwick::StartDispatch();
  ASSERT_NE(dispatcher, nullptr);
  EXPECT_EQ(Sollwick::GetDispatch(), dispatcher);
  dispatcher->SetCallbackFunc(&OnUiEvent);
  Sollwick::DetectDevice();
  // No path is given, so the library names the file itself and the test has to search for it
  // afterwards.
  Sollwick::StartTrace(nullptr);
  // Stopping only after the last block has been reported keeps the stop from cutting the file
  // short.
  EXPECT_TRUE(WaitUntil([] { return g_lastSize == 1000; }));
  Sollwick::StopTrace();
  // Six entries are three outcomes, each a code and its result: device information, trace started,
  // trace stopped.
  EXPECT_TRUE(WaitUntil([] { return g_events.size() >= 6; }));
  Sollwick::StopDispatch();
  // Read without the lock, after the dispatcher has been stopped.
  EXPECT_EQ(g_events, (std::vector<int>{uiDeviceInformation, 0, uiTraceStarted, 0, uiTraceStopped, 0}));

  DEVICE_INFORMATION info;
  // The device record is still available once the dispatcher has stopped.
  EXPECT_TRUE(Sollwick::GetDeviceInformation(&info));
  EXPECT_EQ(static_cast<std::string>(info.m_Model), "KM7360");
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root.path() / "Users")) {
    if (entry.path().extension() == ".kvtr") files.push_back(entry.path());
  }
  // Exactly one file: the trace was neither split nor started twice.
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(std::filesystem::file_size(files[0]), 1000u);
  // The modem and the configuration outlive the test body unless they are put back here.
  mbn::InstallModem(nullptr);
  Parvell::CloseConfig();
}

}  // namespace
