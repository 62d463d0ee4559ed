// The trace session through the dispatcher: start and stop, refusals, device events and the
// stop reasons that reach the front end.
#include "../src/CDeviceMgr.h"
#include "Mendrake/CCmdQue.h"
#include "platform/mbn/backend/modem_core.h"
#include "trace_fixture.h"

namespace sollwick_testing {
namespace {

// Runs whole trace sessions against a simulated modem and checks both the events that reach the
// front end and the files left in the trace folder. A test loads the configuration and installs
// its modem before it starts the dispatcher, then sends requests and waits for the answers.
// Answers are awaited by their running number, in which block reports do not count, so an added or
// dropped request shifts the numbers after it. File contents are compared with the stream the
// modem is expected to send, once the trace has ended.
class TraceSessionTest : public TraceLibraryTest {};

TEST_F(TraceSessionTest, ATraceStartedAndStoppedThroughTheDispatcherWritesTheModemsStream) {
  LoadTraceConfig();
  // Blocks of 64 bytes, 20 of them; with 0 as the last argument, as in later tests, blocks keep
  // coming until the trace ends.
  InstallTracingModem(64, 1, 20);
  StartDispatcher();
  ASSERT_TRUE(DetectDevice());
  Sollwick::StartTrace(nullptr);
  // The detection before it produced outcome 1, so the start's answer is number 2. Tests that skip
  // detection wait for number 1 instead.
  const UiEvent started = UiRecorder::Instance().WaitForOutcome(2);
  EXPECT_EQ(started.code, uiTraceStarted);
  EXPECT_EQ(started.result, 0);
  // All 20 blocks must be in before the stop, or the file would be shorter than the 1280 bytes
  // compared below.
  ASSERT_TRUE(UiRecorder::Instance().WaitForBlocks(20));
  Sollwick::StopTrace();
  const UiEvent stopped = UiRecorder::Instance().WaitForOutcome(3);
  EXPECT_EQ(stopped.code, uiTraceStopped);
  EXPECT_EQ(stopped.result, 0);

  const auto files = FilesIn(TraceFolder());
  ASSERT_EQ(files.size(), 1u);
  // The device-services modem delivers the MBIM trace format.
  EXPECT_TRUE(IsNewTraceName(files[0].filename().string(), "kvtr"))
      << files[0];
  EXPECT_EQ(ReadAll(files[0]), ExpectedStream(64, 20));
}

TEST_F(TraceSessionTest, EachBlockIsReportedTwiceWithTheFileSize) {
  LoadTraceConfig();
  InstallTracingModem(100, 1, 3);
  StartDispatcher();
  Sollwick::StartTrace(nullptr);
  ASSERT_TRUE(UiRecorder::Instance().WaitForBlocks(3));
  std::vector<int> sizes;
  for (const UiEvent& event : UiRecorder::Instance().Events()) {
    if (event.code == uiTraceFileSize) sizes.push_back(event.fileSize);
  }
  // The size is the running total of the file, not the length of the block: three blocks of 100
  // bytes give 100, 200 and 300, each sent twice.
  EXPECT_EQ(sizes, (std::vector<int>{100, 100, 200, 200, 300, 300}));
}

TEST_F(TraceSessionTest, StopWithoutATraceSendsNothingAndLevelAndLocationChangeNothing) {
  LoadTraceConfig();
  InstallTracingModem(64, 1, 0);
  StartDispatcher();
  Sollwick::StopTrace();
  Sollwick::SetTraceLevel(7);
  char16_t folder[] = u"C:\\Elsewhere";
  Sollwick::ChangeTraceLocation(folder);
  Sollwick::GetDeviceInfo();  // its answer is the first UI event: nothing came before it
  const UiEvent first = UiRecorder::Instance().WaitForOutcome(1);
  EXPECT_EQ(first.code, uiDeviceInformation);
  // A single event in total shows that the stop, the level and the location requests were all
  // silent.
  EXPECT_EQ(UiRecorder::Instance().Events().size(), 1u);
  EXPECT_EQ(Parvell::GetTraceLevel(), 3);
  EXPECT_EQ(std::u16string(Parvell::GetTraceDir()).find(u"Elsewhere"), std::u16string::npos);
}

TEST_F(TraceSessionTest, DeviceInformationCarriesTheModemsIdentityOrFailsWithoutADevice) {
  LoadTraceConfig();
  InstallTracingModem(64, 1, 0);
  StartDispatcher();
  ASSERT_TRUE(DetectDevice());
  EXPECT_EQ(UiRecorder::Instance().Outcomes().back().model, "KM7360");
  DEVICE_INFORMATION info;
  ASSERT_TRUE(Sollwick::GetDeviceInformation(&info));
  EXPECT_EQ(static_cast<std::string>(info.m_DeviceId), "356938035643809");
  EXPECT_EQ(static_cast<std::string>(info.m_ProviderId), "26201");
  EXPECT_EQ(static_cast<std::string>(info.m_ProviderName), "Telekom");
  EXPECT_EQ(static_cast<std::string>(info.m_FirmwareInfo), "7.1.2");
  EXPECT_NE(info.m_TraceFormat, 0);
  // The move must carry both the strings and the plain trace format; info is not read after this.
  DEVICE_INFORMATION moved(std::move(info));
  EXPECT_EQ(static_cast<std::string>(moved.m_Model), "KM7360");
  EXPECT_NE(moved.m_TraceFormat, 0);
}

TEST_F(TraceSessionTest, ASecondStartIsRefusedAndTheRunningTraceGoesOn) {
  LoadTraceConfig();
  InstallTracingModem(32, 2, 0);
  StartDispatcher();
  Sollwick::StartTrace(nullptr);
  EXPECT_EQ(UiRecorder::Instance().WaitForOutcome(1).result, 0);
  ASSERT_TRUE(UiRecorder::Instance().WaitForBlocks(2));
  Sollwick::StartTrace(nullptr);
  const UiEvent refused = UiRecorder::Instance().WaitForOutcome(2);
  EXPECT_EQ(refused.code, uiTraceStarted);
  // A refusal comes under the same code as a successful start, so only the result tells them
  // apart.
  EXPECT_EQ(refused.result, -3);
  // Blocks keep coming into the same file after the refusal.
  const std::size_t seen = UiRecorder::Instance().Events().size();
  // A block sends two events. At least five new ones therefore mean two whole blocks after the
  // refusal, even if the count was taken between the two reports of one block.
  ASSERT_TRUE(UiRecorder::Instance().WaitFor([&](const std::vector<UiEvent>& events) { return events.size() > seen + 4; }));
  EXPECT_EQ(UiRecorder::Instance().Outcomes().size(), 2u) << "no uiTraceStopped";
  Sollwick::StopTrace();
  EXPECT_EQ(UiRecorder::Instance().WaitForOutcome(3).code, uiTraceStopped);
  const auto files = FilesIn(TraceFolder());
  ASSERT_EQ(files.size(), 1u);
  const std::string written = ReadAll(files[0]);
  ASSERT_EQ(written.size() % 32, 0u);
  // The number of blocks depends on when the stop took effect, so it is worked out from the file:
  // 320 bytes would mean 10 blocks.
  EXPECT_EQ(written, ExpectedStream(32, static_cast<int>(written.size() / 32)));
}

TEST_F(TraceSessionTest, ADispatchErrorDuringATraceEndsItWithThatReason) {
  struct Case {
    int error;
    int reason;
  };
  for (const Case c : {Case{7, 7}, Case{8, 8}}) {
    SCOPED_TRACE(c.error);
    LoadTraceConfig();
    InstallTracingModem(32, 2, 0);
    StartDispatcher();
    // Outcomes are counted afresh in each round, so that number 1 is this round's start.
    UiRecorder::Instance().Clear();
    Sollwick::StartTrace(nullptr);
    ASSERT_EQ(UiRecorder::Instance().WaitForOutcome(1).result, 0);
    CCmdQue::GetInstance()->DispatchError(c.error);
    const UiEvent stopped = UiRecorder::Instance().WaitForOutcome(2);
    EXPECT_EQ(stopped.code, uiTraceStopped);
    // The error code comes through unchanged as the stop reason.
    EXPECT_EQ(stopped.result, c.reason);
    // Ends the round by hand so that the next one sets up its own modem and dispatcher. The test
    // framework calls it once more after the body, so it has to tolerate a second run.
    TearDown();
  }
}

TEST_F(TraceSessionTest, AStopRequestWithoutAReasonEndsTheTraceWithReasonOne) {
  LoadTraceConfig();
  InstallTracingModem(32, 2, 0);
  StartDispatcher();
  Sollwick::StartTrace(nullptr);
  ASSERT_EQ(UiRecorder::Instance().WaitForOutcome(1).result, 0);
  // The -1 stands for no reason given and must reach the front end as 1.
  CCmdQue::GetInstance()->Notify(eStopTraceRequest, -1);
  const UiEvent stopped = UiRecorder::Instance().WaitForOutcome(2);
  EXPECT_EQ(stopped.code, uiTraceStopped);
  EXPECT_EQ(stopped.result, 1);
}

TEST_F(TraceSessionTest, WithoutAModemTheTraceStopsWithReasonOneAndLeavesNoFile) {
  LoadTraceConfig();
  InstallModem(R"({"id": "{CCCCCCCC-0000-0000-0000-000000000003}", "caps": {"device_id": "1"}})");
  StartDispatcher();
  Sollwick::StartTrace(nullptr);
  // The start itself is still answered with success; the failure follows as a separate stop that
  // nobody requested.
  EXPECT_EQ(UiRecorder::Instance().WaitForOutcome(1).result, 0);
  const UiEvent stopped = UiRecorder::Instance().WaitForOutcome(2);
  EXPECT_EQ(stopped.code, uiTraceStopped);
  EXPECT_EQ(stopped.result, 1);
  EXPECT_TRUE(FilesIn(TraceFolder()).empty());
}

TEST_F(TraceSessionTest, RemovalDuringATraceStopsItWithReasonFourThenReportsNoDevice) {
  LoadTraceConfig();
  InstallTracingModem(32, 2, 0);
  StartDispatcher();
  ASSERT_TRUE(DetectDevice());
  Sollwick::StartTrace(nullptr);
  ASSERT_EQ(UiRecorder::Instance().WaitForOutcome(2).result, 0);
  ASSERT_TRUE(UiRecorder::Instance().WaitForBlocks(3));
  m_modem->core()->Remove(kModemA);
  // The order matters here: the trace's stop is reported first, and only then the loss of the
  // device.
  const UiEvent stopped = UiRecorder::Instance().WaitForOutcome(3);
  EXPECT_EQ(stopped.code, uiTraceStopped);
  EXPECT_EQ(stopped.result, 4);
  const UiEvent info = UiRecorder::Instance().WaitForOutcome(4);
  EXPECT_EQ(info.code, uiDeviceInformation);
  EXPECT_EQ(info.result, -1);
  // What was written stays, whole blocks in order.
  const auto files = FilesIn(TraceFolder());
  ASSERT_EQ(files.size(), 1u);
  const std::string written = ReadAll(files[0]);
  EXPECT_EQ(written, ExpectedStream(32, static_cast<int>(written.size() / 32)));
}

TEST_F(TraceSessionTest, AfterRepeatedArrivalsARemovedAndReturnedModemIsCurrentAgain) {
  LoadTraceConfig();
  InstallTracingModem(32, 2, 0);
  StartDispatcher();
  ASSERT_TRUE(DetectDevice());
  // Arrival news twice for the same device: each takes a use of it.
  CDeviceMgr::GetInstance()->OnDeviceEvent(Korvo::Ostrand::kDeviceEventCurrent);
  CDeviceMgr::GetInstance()->OnDeviceEvent(Korvo::Ostrand::kDeviceEventCurrent);
  m_modem->core()->Remove(kModemA);
  // The loss has to be seen before the modem returns, otherwise the wait for result 0 below could
  // be met by an event from before the removal.
  ASSERT_TRUE(UiRecorder::Instance().WaitFor([](const std::vector<UiEvent>& events) {
    return !events.empty() && events.back().code == uiDeviceInformation && events.back().result == -1;
  }));
  m_modem->core()->Arrive(kModemA);
  // A use left counted would keep the stale device from being refreshed: no device would follow.
  ASSERT_TRUE(UiRecorder::Instance().WaitFor([](const std::vector<UiEvent>& events) {
    return !events.empty() && events.back().code == uiDeviceInformation && events.back().result == 0;
  }));
  DEVICE_INFORMATION info;
  EXPECT_TRUE(Sollwick::GetDeviceInformation(&info));
}

TEST_F(TraceSessionTest, StopDispatchDuringATraceEndsItAndKeepsWhatWasWritten) {
  LoadTraceConfig();
  InstallTracingModem(32, 1, 0);
  StartDispatcher();
  Sollwick::StartTrace(nullptr);
  ASSERT_TRUE(UiRecorder::Instance().WaitForBlocks(5));
  // No stop request is sent and no outcome is awaited, so the trace must be ended and its file
  // complete by the time this call returns.
  Sollwick::StopDispatch();
  const auto files = FilesIn(TraceFolder());
  ASSERT_EQ(files.size(), 1u);
  const std::string written = ReadAll(files[0]);
  // Five blocks make 160 bytes; more may arrive between the wait and the shutdown, hence a lower
  // bound.
  EXPECT_GE(written.size(), 5u * 32);
  EXPECT_EQ(written, ExpectedStream(32, static_cast<int>(written.size() / 32)));
}

}  // namespace
}  // namespace sollwick_testing
