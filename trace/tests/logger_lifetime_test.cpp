// A trace stopped while the device library refuses the stop and keeps writing: the logger goes
// while blocks still arrive at the modem's top rate, and no block may reach what it freed.
#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>

#include "../src/TraceLibraryTimings.h"
#include "platform/mbn/api/managers.h"
#include "trace_fixture.h"

namespace sollwick_testing {
namespace {

const std::u16string kTraceService = u"{59A7F323-FE5A-4301-B185-B8EA9E6167B7}";

std::ptrdiff_t SizeReports(const std::vector<UiEvent>& events) {
  return std::count_if(events.begin(), events.end(), [](const UiEvent& e) { return e.code == uiTraceFileSize; });
}

// Watches the trace service as any client of the modem may: the commands it completes (a
// trace start among them) and the command-session closes. Every other event is ignored.
class ServiceWatch final : public mbn::IMbnDeviceServicesEvents {
 public:
  int SetCommands() {
    std::lock_guard lock(m_lock);
    return m_setCommands;
  }
  bool WaitForSetCommands(int count) {
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, kGenerous, [&] { return m_setCommands >= count; });
  }
  bool WaitForClose(ULONG request) {
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, kGenerous, [&] { return m_closes.count(request) != 0; });
  }
  HRESULT OnCloseCommandSessionComplete(const std::shared_ptr<mbn::IMbnDeviceService>&, HRESULT, ULONG request) override {
    std::lock_guard lock(m_lock);
    m_closes.insert(request);
    m_changed.notify_all();
    return S_OK;
  }
  HRESULT OnSetCommandComplete(const std::shared_ptr<mbn::IMbnDeviceService>&, ULONG, const mbn::Bytes*, HRESULT,
                               ULONG) override {
    std::lock_guard lock(m_lock);
    ++m_setCommands;
    m_changed.notify_all();
    return S_OK;
  }
  HRESULT OnQuerySupportedCommandsComplete(const std::shared_ptr<mbn::IMbnDeviceService>&, const std::vector<ULONG>*,
                                           HRESULT, ULONG) override {
    return S_OK;
  }
  HRESULT OnOpenCommandSessionComplete(const std::shared_ptr<mbn::IMbnDeviceService>&, HRESULT, ULONG) override {
    return S_OK;
  }
  HRESULT OnQueryCommandComplete(const std::shared_ptr<mbn::IMbnDeviceService>&, ULONG, const mbn::Bytes*, HRESULT,
                                 ULONG) override {
    return S_OK;
  }
  HRESULT OnEventNotification(const std::shared_ptr<mbn::IMbnDeviceService>&, ULONG, const mbn::Bytes*) override {
    return S_OK;
  }
  HRESULT OnOpenDataSessionComplete(const std::shared_ptr<mbn::IMbnDeviceService>&, HRESULT, ULONG) override {
    return S_OK;
  }
  HRESULT OnCloseDataSessionComplete(const std::shared_ptr<mbn::IMbnDeviceService>&, HRESULT, ULONG) override {
    return S_OK;
  }
  HRESULT OnWriteDataComplete(const std::shared_ptr<mbn::IMbnDeviceService>&, HRESULT, ULONG) override { return S_OK; }
  HRESULT OnReadData(const std::shared_ptr<mbn::IMbnDeviceService>&, const mbn::Bytes*) override { return S_OK; }
  HRESULT OnInterfaceStateChange(const std::u16string&, mbn::MBN_DEVICE_SERVICES_INTERFACE_STATE) override {
    return S_OK;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  int m_setCommands = 0;
  std::set<ULONG> m_closes;
};

class LoggerLifetimeTest : public TraceLibraryTest {
 protected:
  void SetUp() override {
    TraceLibraryTest::SetUp();
    TraceLibraryTimings timings = GetTraceLibraryTimings();
    timings.stopRetryMs = 0;  // a refused stop is not tried again
    SetTraceLibraryTimings(timings);
  }
};

TEST_F(LoggerLifetimeTest, AStopTheDeviceRefusesWhileBlocksArriveFreesNothingABlockStillUses) {
  constexpr int kRounds = 200;
  LoadTraceConfig(TraceSettings::SplitAt(16));  // blocks split the file too, replacing it under the writer
  InstallTracingModem(4096, 0, 0);              // no pause between blocks, until stopped
  StartDispatcher();
  // Another client of the modem, which drops the trace's command session behind the library's back.
  std::shared_ptr<mbn::IMbnDeviceServicesManager> manager;
  ASSERT_EQ(mbn::CreateDeviceServicesManager(&manager), S_OK);
  ServiceWatch watch;
  DWORD cookie = 0;
  ASSERT_EQ(manager->Advise(&watch, &cookie), S_OK);
  std::shared_ptr<mbn::IMbnDeviceServicesContext> context;
  ASSERT_EQ(manager->GetDeviceServicesContext(kModemA, &context), S_OK);
  std::shared_ptr<mbn::IMbnDeviceService> service;
  ASSERT_EQ(context->GetDeviceService(kTraceService, &service), S_OK);

  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    const std::size_t outcomes = UiRecorder::Instance().Outcomes().size();
    const int setCommands = watch.SetCommands();
    // Each round in a folder of its own: the split leaves a part file per block, and a folder of
    // thousands makes every part's case-blind name lookup a long listing.
    const auto folder = m_root.path() / ("round" + std::to_string(round));
    std::filesystem::create_directories(folder);
    const auto path = folder / "trace.kvtr";
    Sollwick::StartTrace(path.string().c_str());
    ASSERT_EQ(UiRecorder::Instance().WaitForOutcome(outcomes + 1).result, 0);
    // The modem streams once it completes the trace start; the previous round's stream ended
    // when the start reopened the data session.
    ASSERT_TRUE(watch.WaitForSetCommands(setCommands + 1));
    const std::ptrdiff_t reports = SizeReports(UiRecorder::Instance().Events());
    ASSERT_TRUE(UiRecorder::Instance().WaitFor(
        [&](const std::vector<UiEvent>& events) { return SizeReports(events) >= reports + 8; }))
        << "blocks flow";
    // The modem loses the trace's command session: the device library refuses the stop and
    // keeps writing the stream into the trace's writer.
    ULONG request = 0;
    ASSERT_EQ(service->CloseCommandSession(&request), S_OK);
    ASSERT_TRUE(watch.WaitForClose(request));

    Sollwick::StopTrace();
    const UiEvent stopped = UiRecorder::Instance().WaitForOutcome(outcomes + 2);
    ASSERT_EQ(stopped.code, uiTraceStopped);
    EXPECT_EQ(stopped.result, 0);
  }
  manager->Unadvise(cookie);
}

}  // namespace
}  // namespace sollwick_testing
