// The Windows 8 trace through the trace device service: payloads, the stream to the writer,
// refusals reaching the dispatcher.
#include <gtest/gtest.h>

#include <atomic>

#include "../src/TracePayload.h"
#include "MbnDevice/CTraceWriter.h"
#include "Mendrake/CDispatchHandler.h"
#include "Mendrake/CFileIo.h"
#include "device_test_support.h"
#include "testing/file_size_watch.h"

namespace Korvo::Ostrand::testing {
namespace {

// Both numbers must match "block_bytes" and "total" in the scenario of
// TraceBlocksReachTheWriterInOrder, which waits for 16 * 20 = 320 bytes.
constexpr std::size_t kBlockBytes = 16;
constexpr int kBlocks = 20;

using korvo::testing::NoteFileSize;

bool WaitForSize(int size) { return korvo::testing::WaitForFileSize(size, kGenerous); }

// Records the errors queued through the command producer.
class ErrorDispatcher : public CDispatchHandler {
 public:
  ErrorDispatcher() : CDispatchHandler(0) { Start(); }
  // Stopped here and not left to the base class: ProcessCmd uses m_lock and m_seen, which are gone
  // by the time the base destructor runs.
  ~ErrorDispatcher() override { StopAndDrain(); }
  // Notes a command as "code:result", for example "301:7", with -1 when it carries no prmResult.
  void ProcessCmd(DispatchObj* obj) override {
    CParmObj error;
    const int code = obj->GetCode();
    const int value = obj->GetParam(prmResult, &error) ? error.GetIntValue() : -1;
    // Code and result are copied out first, because the object is given up here and must not be
    // read afterwards.
    ReleaseCmdDispatchObj(obj);
    std::lock_guard lock(m_lock);
    m_seen.push_back(std::to_string(code) + ":" + std::to_string(value));
    m_changed.notify_all();
  }
  void GetDeviceInfo() override {}
  void StartTrace(DispatchObj*) override {}
  void StopTrace(DispatchObj*) override {}
  // Returns an empty list after kGenerous, so a missing error shows up as a failed comparison and
  // not as a hang.
  std::vector<std::string> WaitForOne() {
    std::unique_lock lock(m_lock);
    m_changed.wait_for(lock, kGenerous, [&] { return !m_seen.empty(); });
    return m_seen;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<std::string> m_seen;
};

// A start payload opens with the low 8 bits of the level and three zero bytes. At level 255 a
// command adds a four-byte length, low byte first, and the UTF-8 text after the first "=":
// "AT+TRACE=ab" gives length 2 and "ab". Level 3 leaves the command out.
TEST(TracePayloadTest, TheStartAndStopPayloadsAreByteExact) {
  struct Case {
    int level;
    std::u16string command;
    mbn::Bytes expected;
  };
  const Case cases[] = {
      {3, u"ignored", {0x03, 0, 0, 0}},
      {0x1FF, u"", {0xFF, 0, 0, 0}},  // the low 8 bits only
      {255, u"AT+TRACE=ab", {0xFF, 0, 0, 0, 2, 0, 0, 0, 'a', 'b'}},
      {255, u"a=b=c", {0xFF, 0, 0, 0, 3, 0, 0, 0, 'b', '=', 'c'}},  // after the first "=" only
      {255, u"xyz", {0xFF, 0, 0, 0, 3, 0, 0, 0, 'x', 'y', 'z'}},  // no "=": all of it
      {255, u"=\u00e9", {0xFF, 0, 0, 0, 2, 0, 0, 0, 0xC3, 0xA9}},  // counted in UTF-8 bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    const auto payload = BuildTraceStartPayload(c.level, c.command);
    ASSERT_TRUE(payload.has_value());
    EXPECT_EQ(*payload, c.expected);
  }
  // Stopping is sent as four zero bytes, the form of a start payload with level 0.
  EXPECT_EQ(TraceStopPayload(), (mbn::Bytes{0, 0, 0, 0}));
  // The limit lies between 1023 and 1024 bytes of text. Without an "=" the whole string counts, so
  // the lengths here are the lengths tested.
  EXPECT_TRUE(BuildTraceStartPayload(255, std::u16string(1023, u'x')).has_value());
  EXPECT_FALSE(BuildTraceStartPayload(255, std::u16string(1024, u'x')).has_value()) << "too long for the buffer";
}

class DeviceServicesTraceTest : public DeviceLibraryTest {
 protected:
  // Returns the current device with a hold on it, or null when there is no manager or no device.
  // Tests that need a configuration load it before this call, and the hold is given back through
  // m_manager.
  IMBNDevice* StartManager(const std::string& extra) {
    InstallModem(MakerInterface(kModemA, "356938035643809", extra));
    m_manager = CMBNDeviceManager::CreateInstance(2);
    return m_manager != nullptr ? m_manager->GetDevice() : nullptr;
  }
  // A table's next case starts with a new manager, configuration and journal.
  void ReleaseForTheNextCase() {
    // The hold goes first, then the manager, then the configuration it was made with. The journal
    // file is removed because Journal reads all of it, and the exact counts of the next case would
    // otherwise include this one.
    m_manager->ReleaseDevice();
    m_manager->ReleaseInstance();
    Parvell::CloseConfig();
    std::filesystem::remove(JournalFile());
  }
  IMBNDeviceManager* m_manager = nullptr;
};

TEST_F(DeviceServicesTraceTest, TraceStartAndStopSendTheConfiguredPayloads) {
  struct Case {
    int level;
    const char* command;
    const char* startHex;
  };
  // The command stands in the XML file, so its quotes are written as &quot;. After the first "="
  // remains 1,"bb_sw=1", which is 11 characters: hence the length 0B000000 in front of the text.
  // Level 3 sends its four bytes and no command.
  const Case cases[] = {
      {3, "AT+XSYSTRACE=1", "03000000"},
      {255, "AT+XSYSTRACE=1,&quot;bb_sw=1&quot;", "FF0000000B000000312C2262625F73773D3122"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    LoadConfig(c.level, c.command);
    IMBNDevice* device = StartManager(R"(, "trace": {"block_bytes": 16, "interval_ms": 1})");
    ASSERT_NE(device, nullptr);
    CTraceWriter writer;
    ASSERT_TRUE(device->StartTrace(&writer));
    // StartTrace returns before its command has gone out. Waiting for it here fixes the order, so
    // that sets[0] is the start and sets[1] the stop.
    ASSERT_TRUE(WaitForJournal("SetCommand", 1));
    EXPECT_TRUE(device->StopTrace());
    const auto sets = Journal("SetCommand");
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].service, "{59A7F323-FE5A-4301-B185-B8EA9E6167B7}");
    EXPECT_EQ(sets[0].payloadHex, c.startHex);
    EXPECT_EQ(sets[1].payloadHex, "00000000");
    EXPECT_GE(Journal("CloseCommandSession").size(), 1u);
    EXPECT_EQ(Journal("CloseDataSession").size(), 1u);
    ReleaseForTheNextCase();
  }
}

// A stop step that the modem refuses or never confirms makes the stop answer false; the steps
// after it still run, so both sessions are asked to close.
TEST_F(DeviceServicesTraceTest, AStopStepTheModemDoesNotConfirmMakesStopTraceAnswerFalse) {
  struct Case {
    const char* what;
    const char* traceService;  // the trace service's script after its id
  };
  const Case cases[] = {
      {"the stop command never completes", R"("set": {"1": {"completes": false}})"},
      {"the data session never closes", R"("set": {"1": {}}, "ops": {"CloseDataSession": {"completes": false}})"},
      {"the command session never closes", R"("set": {"1": {}}, "ops": {"CloseCommandSession": {"completes": false}})"},
      {"the command session close is refused", R"("set": {"1": {}}, "ops": {"CloseCommandSession": {"result": "E_FAIL"}})"},
  };
  // Starts from the current timings to keep the short values from SetUp, and lowers the completion
  // wait to 200 ms, since most cases wait for a step that never completes. TearDown puts the
  // defaults back.
  DeviceLibraryTimings timings = GetDeviceLibraryTimings();
  timings.completionWaitMs = 200;
  SetDeviceLibraryTimings(timings);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoadConfig(3, "");
    // This list stands in for the default one, so it has to name the firmware service as well:
    // without it the interface would not be taken for the maker's modem and there would be no
    // device.
    IMBNDevice* device = StartManager(
        std::string(R"(, "services": [{"id": "{0ED374CB-F835-4474-BC11-3B3FD76F5641}"},
                                      {"id": "{59A7F323-FE5A-4301-B185-B8EA9E6167B7}", )") +
        c.traceService + "}]");
    ASSERT_NE(device, nullptr);
    CTraceWriter writer;
    ASSERT_TRUE(device->StartTrace(&writer));
    // The start must be through before the stop begins, so that the false answer comes from the
    // stop step under test.
    ASSERT_TRUE(WaitForJournal("SetCommand", 1));
    EXPECT_FALSE(device->StopTrace());
    EXPECT_EQ(Journal("SetCommand").size(), 2u) << "the stop command went out";
    EXPECT_EQ(Journal("CloseDataSession").size(), 1u);
    EXPECT_GE(Journal("CloseCommandSession").size(), 1u);
    ReleaseForTheNextCase();
  }
}

TEST_F(DeviceServicesTraceTest, TraceBlocksReachTheWriterInOrder) {
  LoadConfig(3, "");
  IMBNDevice* device = StartManager(R"(, "trace": {"block_bytes": 16, "interval_ms": 1, "total": 20})");
  ASSERT_NE(device, nullptr);
  const std::string file = (m_root.path() / "trace.bin").string();
  CFileIo output;
  ASSERT_EQ(output.Open(file, true), S_OK);
  // The noted size is shared by the tests of this program, so the value of an earlier test is
  // cleared before the new writer reports.
  NoteFileSize(0);
  CTraceWriter writer(&output, &NoteFileSize);
  ASSERT_TRUE(device->StartTrace(&writer));
  ASSERT_TRUE(WaitForSize(static_cast<int>(kBlockBytes) * kBlocks));
  EXPECT_TRUE(device->StopTrace());
  // The output is closed before the same file is opened for reading.
  output.Close();

  CFileIo input;
  ASSERT_EQ(input.Open(file, false), S_OK);
  std::vector<unsigned char> bytes(kBlockBytes * kBlocks);
  ASSERT_EQ(input.Read(bytes.data(), static_cast<DWORD>(bytes.size())), S_OK);
  // The expected first byte of a block is its number: block 3 starts at byte 3 * 16 = 48 and must
  // hold 3 there. A swapped or lost block shows at its own index.
  for (int block = 0; block < kBlocks; ++block) {
    EXPECT_EQ(bytes[block * kBlockBytes], block) << "block " << block << " out of order";
  }
  m_manager->ReleaseDevice();
}

TEST_F(DeviceServicesTraceTest, ARefusedTraceStartReachesTheDispatcherAsError7) {
  LoadConfig(3, "");
  ErrorDispatcher dispatcher;
  // Set before the trace starts, so that the refusal finds the dispatcher.
  CCmdQue::GetInstance()->SetDispatch(&dispatcher);
  IMBNDevice* device = StartManager(
      R"(, "services": [{"id": "{0ED374CB-F835-4474-BC11-3B3FD76F5641}"},
                        {"id": "{59A7F323-FE5A-4301-B185-B8EA9E6167B7}", "set": {"1": {"status": "0x80070032"}}}])");
  ASSERT_NE(device, nullptr);
  CTraceWriter writer;
  // Still true: the refusal comes with the completion of the command and is reported through the
  // command queue, here as code 301 with result 7.
  ASSERT_TRUE(device->StartTrace(&writer));
  EXPECT_EQ(dispatcher.WaitForOne(), (std::vector<std::string>{"301:7"}));
  ASSERT_TRUE(WaitForJournal("CloseCommandSession", 1)) << "the refused command's session is closed";
  m_manager->ReleaseDevice();
  // The queue keeps a pointer to a dispatcher that is local to this test, so it is cleared before
  // the test returns.
  CCmdQue::GetInstance()->SetDispatch(nullptr);
}

TEST_F(DeviceServicesTraceTest, ATraceCommandTooLongForTheBufferIsNotSentAndItsSessionCloses) {
  // The 1100 characters after the "=" exceed the limit of 1023, and level 255 is needed for the
  // command to be used at all. No payload can be built, yet the session opened for it must still
  // be closed.
  LoadConfig(255, "AT+X=" + std::string(1100, 'x'));
  IMBNDevice* device = StartManager("");
  ASSERT_NE(device, nullptr);
  CTraceWriter writer;
  ASSERT_TRUE(device->StartTrace(&writer));
  ASSERT_TRUE(WaitForJournal("CloseCommandSession", 1));
  EXPECT_TRUE(Journal("SetCommand").empty());
  m_manager->ReleaseDevice();
}

// Globals because CountLateBlocks is a plain function with no object to carry its state, and
// atomic because the writer may call it from another thread than the test's.
std::atomic<bool> g_stopped{false};
std::atomic<int> g_blocksAfterStop{0};

void CountLateBlocks(int size) {
  if (g_stopped) ++g_blocksAfterStop;
  // Passed on so that WaitForSize keeps working with this callback.
  NoteFileSize(size);
}

// Blocks keep flowing as fast as the modem makes them while the trace stops: none may reach
// the writer once StopTrace has returned.
TEST_F(DeviceServicesTraceTest, NoBlockReachesTheWriterAfterStopTraceReturned) {
  LoadConfig(3, "");
  IMBNDevice* device = StartManager(R"(, "trace": {"block_bytes": 64, "interval_ms": 0})");
  ASSERT_NE(device, nullptr);
  // Declared before the writer that uses it, so it also outlives the writer when an assertion ends
  // the test early.
  CFileIo output;
  ASSERT_EQ(output.Open((m_root.path() / "race.bin").string(), true), S_OK);
  g_stopped = false;
  g_blocksAfterStop = 0;
  NoteFileSize(0);
  auto writer = std::make_unique<CTraceWriter>(&output, &CountLateBlocks);
  ASSERT_TRUE(device->StartTrace(writer.get()));
  // 3200 bytes are 50 blocks. With an interval of 0 and no "total" the modem goes on sending, so
  // the stop meets blocks on their way.
  ASSERT_TRUE(WaitForSize(64 * 50)) << "the stream is flowing";
  EXPECT_TRUE(device->StopTrace());
  // Raised only after StopTrace has returned, since blocks written during the stop are allowed.
  g_stopped = true;
  writer.reset();  // a late block through it would be caught by the sanitizer
  EXPECT_EQ(g_blocksAfterStop, 0);
  m_manager->ReleaseDevice();
}

// No StartTrace came before, so there is no session to send a stop command on: the answer is false
// and the journal holds no set command.
TEST_F(DeviceServicesTraceTest, StopWithoutAnOpenCommandSessionAnswersFalse) {
  IMBNDevice* device = StartManager("");
  ASSERT_NE(device, nullptr);
  EXPECT_FALSE(device->StopTrace());
  EXPECT_TRUE(Journal("SetCommand").empty());
  m_manager->ReleaseDevice();
}

}  // namespace
}  // namespace Korvo::Ostrand::testing
