// The Windows 7 trace on the serial ports: the modem switched on and off with AT commands on the
// control port, the trace read from the data port into "bin" files, and a removal that stops the
// port reader before the trace's writer goes.
#include "platform/mbn/backend/modem_core.h"
#include "testing/pty_pair.h"
#include "trace_fixture.h"

namespace sollwick_testing {
namespace {

class Win7SerialTraceTest : public TraceLibraryTest {
 protected:
  void SetUp() override {
    TraceLibraryTest::SetUp();
    m_control = std::make_unique<korvo::testing::PtyPair>(5);
    m_data = std::make_unique<korvo::testing::PtyPair>(6);  // its root is the current one
    const auto dev = m_data->root() / "dev";
    std::filesystem::create_symlink(m_control->nearPath(), dev / "COM5");
    std::ofstream(dev / "COM5.info") << "FriendlyName=Korvo Modem\nClass=Modem\n";
    std::ofstream(dev / "COM6.info") << "FriendlyName=Korvo Trace Port\nClass=Ports\n";
    std::filesystem::create_directories(m_data->root() / "os");
    std::ofstream(m_data->root() / "os" / "version") << "6.1.7601";
    LoadTraceConfig(TraceSettings::WithDevices(R"(<Modem FriendlyName="Korvo Modem" COMPortName="Korvo Trace Port"/>)"));
    InstallTracingModem(16, 1, 0);
  }
  void TearDown() override {
    TraceLibraryTest::TearDown();
    m_data.reset();
    m_control.reset();
  }
  std::string ReceiveCommand() {
    const auto bytes = m_control->ReceiveAtFar(11, 20000);
    return std::string(bytes.begin(), bytes.end());
  }

  std::unique_ptr<korvo::testing::PtyPair> m_control;
  std::unique_ptr<korvo::testing::PtyPair> m_data;
};

TEST_F(Win7SerialTraceTest, TheDataPortsBytesBecomeABinFileBetweenTraceOnAndOff) {
  StartDispatcher();
  ASSERT_TRUE(DetectDevice());
  Sollwick::StartTrace(nullptr);
  EXPECT_EQ(UiRecorder::Instance().WaitForOutcome(2).result, 0);
  EXPECT_EQ(ReceiveCommand(), "at+trace=1\r");
  m_data->SendFromFar("serial-trace-0123456789");
  ASSERT_TRUE(UiRecorder::Instance().WaitFor([](const std::vector<UiEvent>& events) {
    return !events.empty() && events.back().fileSize == 23;
  }));
  Sollwick::StopTrace();
  EXPECT_EQ(ReceiveCommand(), "at+trace=0\r");
  EXPECT_EQ(UiRecorder::Instance().WaitForOutcome(3).code, uiTraceStopped);
  const auto files = FilesIn(TraceFolder());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(IsNewTraceName(files[0].filename().string(), "bin")) << files[0];
  EXPECT_EQ(ReadAll(files[0]), "serial-trace-0123456789");
}

TEST_F(Win7SerialTraceTest, ARemovedModemsPortReaderIsStoppedBeforeTheWriterGoes) {
  StartDispatcher();
  ASSERT_TRUE(DetectDevice());
  Sollwick::StartTrace(nullptr);
  EXPECT_EQ(UiRecorder::Instance().WaitForOutcome(2).result, 0);
  EXPECT_EQ(ReceiveCommand(), "at+trace=1\r");
  m_data->SendFromFar("before-removal");
  ASSERT_TRUE(UiRecorder::Instance().WaitFor([](const std::vector<UiEvent>& events) {
    return !events.empty() && events.back().fileSize == 14;
  }));
  m_modem->core()->Remove(kModemA);
  const UiEvent stopped = UiRecorder::Instance().WaitForOutcome(3);
  EXPECT_EQ(stopped.code, uiTraceStopped);
  EXPECT_EQ(stopped.result, 4);
  EXPECT_EQ(ReceiveCommand(), "at+trace=0\r") << "the trace is switched off although the device is gone";
  // Bytes after the stop are not read into the freed writer, and the file keeps what it had.
  m_data->SendFromFar("after-removal");
  const UiEvent info = UiRecorder::Instance().WaitForOutcome(4);
  EXPECT_EQ(info.code, uiDeviceInformation);
  EXPECT_EQ(info.result, -1);
  const auto files = FilesIn(TraceFolder());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(ReadAll(files[0]), "before-removal");
}

}  // namespace
}  // namespace sollwick_testing
