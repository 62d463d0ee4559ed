/*
 * Carries UI events from the dispatcher's callback to the waiting test thread, and sets up and
 * clears away the process-wide state each trace test uses. StartDispatcher registers the callback,
 * which copies each event into one shared recorder under its lock and wakes the waiters. Tests
 * then wait for a number of outcomes or block reports counted since the last Clear. The
 * configuration has to be loaded before the trace folder is asked for, and the dispatcher started
 * before any command whose events a test waits for.
 */
#include "trace_fixture.h"

#include <algorithm>
#include <fstream>

#include "../src/CDeviceMgr.h"
#include "../src/TraceLibraryState.h"
#include "../src/TraceLibraryTimings.h"
#include "Mendrake/DispatchObj.h"
#include "platform/fs/paths.h"

namespace sollwick_testing {

// The callback is a plain function that gets only the event, so it finds the recorder through this
// one instance. It outlives each test, which is why SetUp clears it.
UiRecorder& UiRecorder::Instance() {
  static UiRecorder recorder;
  return recorder;
}

void UiRecorder::Callback(void* obj) {
  auto* event = static_cast<DispatchObj*>(obj);
  UiEvent seen;
  seen.code = event->GetCode();
  CParmObj value;
  // An absent parameter leaves the default of -99 or -1, so a test can tell it from a reported 0.
  if (event->GetParam(prmResult, &value)) seen.result = value.GetIntValue();
  if (event->GetParam(prmTraceFileSize, &value)) seen.fileSize = value.GetIntValue();
  if (event->GetParam(prmModel, &value)) seen.model = static_cast<std::string>(value);
  UiRecorder& recorder = Instance();
  // The event is read before the lock is taken, so waiters are held up only while the copy is
  // appended.
  std::lock_guard lock(recorder.m_lock);
  recorder.m_events.push_back(seen);
  recorder.m_changed.notify_all();
}

// Restarts the counting: after it, WaitForOutcome(1) means the next outcome to arrive.
void UiRecorder::Clear() {
  std::lock_guard lock(m_lock);
  m_events.clear();
}

// Returns a copy, so the caller can walk it without the lock while the dispatcher goes on
// appending.
std::vector<UiEvent> UiRecorder::Events() {
  std::lock_guard lock(m_lock);
  return m_events;
}

std::vector<UiEvent> UiRecorder::Outcomes() {
  std::vector<UiEvent> outcomes;
  for (const UiEvent& event : Events()) {
    if (event.code != uiTraceFileSize) outcomes.push_back(event);
  }
  return outcomes;
}

// Events that came before the call count too, so a wait cannot miss one. The predicate runs with
// m_lock held and must not call Events, Outcomes or Clear, which would lock the same mutex again.
// False means that kGenerous passed first.
bool UiRecorder::WaitFor(const std::function<bool(const std::vector<UiEvent>&)>& predicate) {
  std::unique_lock lock(m_lock);
  return m_changed.wait_for(lock, kGenerous, [&] { return predicate(m_events); });
}

// The count starts at 1. With a start, two size reports and a stop recorded, WaitForOutcome(2)
// gives the stop. On a timeout the default event comes back, and its result of -99 fails a check
// for 0.
UiEvent UiRecorder::WaitForOutcome(std::size_t count) {
  std::vector<UiEvent> outcomes;
  WaitFor([&](const std::vector<UiEvent>& events) {
    // The predicate runs again on each wake and rescans from the first event, so earlier finds
    // must go or they would be counted twice.
    outcomes.clear();
    for (const UiEvent& event : events) {
      if (event.code != uiTraceFileSize) outcomes.push_back(event);
    }
    return outcomes.size() >= count;
  });
  return outcomes.size() >= count ? outcomes[count - 1] : UiEvent{};
}

bool UiRecorder::WaitForBlocks(int blocks) {
  return WaitFor([&](const std::vector<UiEvent>& events) {
    return std::count_if(events.begin(), events.end(), [](const UiEvent& e) { return e.code == uiTraceFileSize; }) >=
           2 * blocks;
  });
}

ScopedFileSizeLimit::ScopedFileSizeLimit(std::uint64_t bytes) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  // The signal is ignored before the limit is set. Its default action ends the process, while an
  // ignored one lets the write fail with an error.
  sigaction(SIGXFSZ, &ignore, &m_previousAction);
  getrlimit(RLIMIT_FSIZE, &m_previousLimit);
  rlimit limited = m_previousLimit;
  // Only the soft limit is lowered. An unprivileged process could not raise the hard limit again.
  limited.rlim_cur = static_cast<rlim_t>(bytes);
  setrlimit(RLIMIT_FSIZE, &limited);
}

// Undone in reverse order: the limit goes first, so the signal's old action is never back while
// writes can still hit the limit.
ScopedFileSizeLimit::~ScopedFileSizeLimit() {
  setrlimit(RLIMIT_FSIZE, &m_previousLimit);
  sigaction(SIGXFSZ, &m_previousAction, nullptr);
}

void TraceLibraryTest::SetUp() {
  DeviceLibraryTest::SetUp();
  TraceLibraryTimings timings;
  timings.dispatcherStartPauseMs = 0;
  timings.loggerStartPauseMs = 0;
  timings.mailStartPauseMs = 0;
  timings.loggerWaitStepMs = 50;
  timings.nameRetryPauseMs = 10;
  SetTraceLibraryTimings(timings);
  UiRecorder::Instance().Clear();
}

// The dispatcher is stopped before the device manager and the trace state are released. The state
// and timings are process-wide and would otherwise carry over into the next test.
void TraceLibraryTest::TearDown() {
  Sollwick::StopDispatch();
  CDeviceMgr::ReleaseInstance();
  ResetProcessTraceState();
  SetTraceLibraryTimings(TraceLibraryTimings{});
  DeviceLibraryTest::TearDown();
}

void TraceLibraryTest::LoadTraceConfig(const TraceSettings& settings) {
  const std::filesystem::path folder = m_root.path() / "config";
  std::filesystem::create_directories(folder);
  // The values go in without XML escaping, so traceDir must be plain text and supportedDevices
  // well-formed elements. Each temporary stream closes with its statement, so both files are
  // complete before LoadConfig reads them.
  std::ofstream(folder / "config.xml") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configuration>\n"
                                       << "<EmailTo>support@example.com</EmailTo>\n"
                                       << "<EmailSubject>Modem trace logs</EmailSubject>\n"
                                       << "<TraceDir>" << settings.traceDir << "</TraceDir>\n"
                                       << "<TraceLevel>3</TraceLevel>\n"
                                       << "<EnableTraceLogSplit>" << (settings.split ? "true" : "false")
                                       << "</EnableTraceLogSplit>\n"
                                       << "<TraceAppLogSize>" << settings.sizeKb << "</TraceAppLogSize>\n"
                                       << "<ResourceFile>ResourceStrings.xml</ResourceFile>\n"
                                       << "<SupportedDevices>" << settings.supportedDevices << "</SupportedDevices>\n"
                                       << "</Configuration>\n";
  // The '$' in label 104 appears as a blank in the mail body, which the mail tests expect as
  // "Provider Id:".
  std::ofstream(folder / "ResourceStrings.xml")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ResourceStrings>\n"
      << "<String Id=\"3\">Model:</String>\n<String Id=\"4\">Firmware:</String>\n"
      << "<String Id=\"5\">IMEI:</String>\n<String Id=\"102\">Provider:</String>\n"
      << "<String Id=\"103\">Country:</String>\n<String Id=\"104\">Provider$Id:</String>\n"
      << "</ResourceStrings>\n";
  const std::string path = folder.string();
  // Each byte is widened to one UTF-16 unit, which is right only for an ASCII path.
  ASSERT_TRUE(Parvell::LoadConfig(std::u16string(path.begin(), path.end()).c_str()));
}

void TraceLibraryTest::InstallTracingModem(std::size_t blockBytes, int intervalMs, int total) {
  // The mail tests expect this same IMEI in the body, so the two must change together.
  InstallModem(Korvo::Ostrand::testing::MakerInterface(
      kModemA, "356938035643809",
      R"(, "trace": {"block_bytes": )" + std::to_string(blockBytes) + R"(, "interval_ms": )" +
          std::to_string(intervalMs) + R"(, "total": )" + std::to_string(total) + "}"));
}

IDispatcher* TraceLibraryTest::StartDispatcher() {
  IDispatcher* dispatcher = Sollwick::StartDispatch();
  // The callback must be set before the first command, or its events go unrecorded and the waits
  // time out.
  dispatcher->SetCallbackFunc(&UiRecorder::Callback);
  return dispatcher;
}

bool TraceLibraryTest::DetectDevice() {
  const std::size_t before = UiRecorder::Instance().Outcomes().size();
  Sollwick::DetectDevice();
  const UiEvent info = UiRecorder::Instance().WaitForOutcome(before + 1);
  // A timeout, or another outcome arriving first, also gives false.
  return info.code == uiDeviceInformation && info.result == 0;
}

std::filesystem::path TraceLibraryTest::TraceFolder() const {
  return platform::fs::ToNativePath(std::u16string_view(Parvell::GetTraceDir()));
}

std::vector<std::filesystem::path> TraceLibraryTest::FilesIn(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code ignored;
  // With the error code, a folder that does not exist yields an empty list instead of an
  // exception, so tests can ask before any trace has created it.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  // Directory order is unspecified. Sorting by name puts part _10 ahead of _2, so it gives the
  // written order only up to part 9.
  std::sort(files.begin(), files.end());
  return files;
}

std::string TraceLibraryTest::ReadAll(const std::filesystem::path& file) {
  // A file that cannot be opened reads as an empty string, without an error.
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool TraceLibraryTest::IsNewTraceName(const std::string& name, const std::string& extension) {
  const std::string tail = "_TraceApp." + extension;
  // The 15 characters are eight digits, '_' and six digits; with "_TraceApp.kvtr" the name has 29.
  // The length is checked first, since compare throws when its start lies past the end and name[8]
  // needs nine characters.
  if (name.size() != 15 + tail.size() || name.compare(15, std::string::npos, tail) != 0 || name[8] != '_') {
    return false;
  }
  for (std::size_t i = 0; i < 15; ++i) {
    // Only digits are checked, not ranges, so a month of 13 would pass.
    if (i != 8 && (name[i] < '0' || name[i] > '9')) return false;
  }
  return true;
}

std::string TraceLibraryTest::ExpectedStream(std::size_t blockBytes, int blocks) {
  std::string stream;
  for (int n = 0; n < blocks; ++n) {
    // Block 258 (0x102) is filled with 02 and then begins 02 01 00 00. The number in front tells
    // apart blocks whose low bytes are equal, such as 2 and 258.
    std::string block(blockBytes, static_cast<char>(n & 0xFF));
    // A block shorter than four bytes holds only the low bytes of its number.
    for (int i = 0; i < 4 && i < static_cast<int>(blockBytes); ++i) {
      block[i] = static_cast<char>((static_cast<unsigned>(n) >> (8 * i)) & 0xFF);
    }
    stream += block;
  }
  return stream;
}

}  // namespace sollwick_testing
