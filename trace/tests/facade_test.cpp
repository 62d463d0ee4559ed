// The static class's own work: the one-tracer mutex and the clean-up of old trace files.
#include <unistd.h>

#include <fstream>
#include <future>

#include "platform/ipc/named_objects.h"
#include "platform/kernel_object.h"
#include "trace_fixture.h"

namespace sollwick_testing {
namespace {

constexpr char kTraceMutexName[] = "Global\\Trace-5813FDF7-4658-B0C9-110B-B98EB7C93156";

class FacadeTest : public TraceLibraryTest {
 protected:
  void TearDown() override {
    Sollwick::CloseTraceRunning();
    TraceLibraryTest::TearDown();
  }
};

TEST_F(FacadeTest, NoOtherTracerAnswersFalseAndKeepsNoHandle) {
  EXPECT_FALSE(Sollwick::IsTraceRunning(true));
  EXPECT_EQ(Sollwick::m_hTraceRunningHandle, nullptr);
  // Nothing is left behind: another tracer would find the name free.
  EXPECT_EQ(platform::ipc::OpenMutex(kTraceMutexName), nullptr);
}

TEST_F(FacadeTest, AHeldMutexIsSeenAndTheQuestionKeepsNoHandleOfIt) {
  Sollwick::SetTraceRunning();
  ASSERT_NE(Sollwick::m_hTraceRunningHandle, nullptr);
  const HANDLE held = Sollwick::m_hTraceRunningHandle;
  EXPECT_TRUE(Sollwick::IsTraceRunning(true));
  EXPECT_EQ(Sollwick::m_hTraceRunningHandle, held) << "the held handle is neither replaced nor closed";
  Sollwick::CloseTraceRunning();
  EXPECT_EQ(Sollwick::m_hTraceRunningHandle, nullptr);
  // With its only handle closed the mutex is gone: the question no longer finds it.
  EXPECT_FALSE(Sollwick::IsTraceRunning(true));
}

TEST_F(FacadeTest, AnotherHoldersMutexMakesTheAnswerTrue) {
  const HANDLE other = platform::ipc::CreateMutex(false, kTraceMutexName);
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(Sollwick::IsTraceRunning(true));
  EXPECT_EQ(Sollwick::m_hTraceRunningHandle, nullptr);
  platform::CloseHandle(other);
  EXPECT_FALSE(Sollwick::IsTraceRunning(true));
}

TEST_F(FacadeTest, CleanupDeletesTheFormatsFilesOnceAndKeepsFoldersAndOtherFiles) {
  LoadTraceConfig();
  InstallTracingModem(16, 1, 0);
  const auto folder = TraceFolder();
  std::filesystem::create_directories(folder / "kept.kvtr");
  std::ofstream(folder / "old.kvtr") << "old";
  std::ofstream(folder / "OLDER.KVTR") << "older";
  std::ofstream(folder / "other.bin") << "other format";
  Sollwick::CleanupLogger();
  EXPECT_EQ(FilesIn(folder), (std::vector<std::filesystem::path>{folder / "other.bin"}));
  EXPECT_TRUE(std::filesystem::is_directory(folder / "kept.kvtr"));
  std::ofstream(folder / "new.kvtr") << "new";
  Sollwick::CleanupLogger();
  EXPECT_TRUE(std::filesystem::exists(folder / "new.kvtr")) << "only the first call cleans up";
}

TEST_F(FacadeTest, WithoutADeviceTheCleanupTakesTheBinFiles) {
  LoadTraceConfig();
  InstallModem(R"({"id": "{CCCCCCCC-0000-0000-0000-000000000003}", "caps": {"device_id": "1"}})");
  const auto folder = TraceFolder();
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "old.bin") << "old";
  std::ofstream(folder / "old.kvtr") << "old";
  Sollwick::CleanupLogger();
  EXPECT_EQ(FilesIn(folder), (std::vector<std::filesystem::path>{folder / "old.kvtr"}));
}

TEST_F(FacadeTest, WithoutATraceFolderTheCleanupDeletesNothing) {
  LoadTraceConfig(TraceSettings::WithTraceDir(""));
  InstallModem(R"({"id": "{CCCCCCCC-0000-0000-0000-000000000003}", "caps": {"device_id": "1"}})");
  // The pattern would be "\\*.bin": the root of the drive. A file there must stay.
  const std::filesystem::path atRoot = "/korvo-trace-cleanup-" + std::to_string(getpid()) + ".bin";
  if (!std::ofstream(atRoot).good()) GTEST_SKIP() << "the root folder is not writable here";
  Sollwick::CleanupLogger();
  const bool kept = std::filesystem::exists(atRoot);
  std::filesystem::remove(atRoot);
  EXPECT_TRUE(kept);
}

TEST_F(FacadeTest, AnExceptionUnderAnExportedCallBecomesItsFailureValue) {
  LoadTraceConfig();
  InstallTracingModem(16, 1, 0);
  // A stand-in root that others may write is refused wherever it is used: the device library's
  // question for the Windows version throws while the device manager is being made.
  std::filesystem::permissions(m_root.path(), std::filesystem::perms::all);
  const bool loaded = Sollwick::LoadDeviceMgr();
  std::filesystem::permissions(m_root.path(), std::filesystem::perms::owner_all);
  EXPECT_FALSE(loaded);
  // Nothing half made or locked stayed behind: another thread makes the manager and reads the
  // modem through it.
  auto again = std::async(std::launch::async, [] {
    DEVICE_INFORMATION info;
    return Sollwick::LoadDeviceMgr() && Sollwick::GetDeviceInformation(&info) ? static_cast<std::string>(info.m_Model)
                                                                                : std::string("(none)");
  });
  ASSERT_EQ(again.wait_for(kGenerous), std::future_status::ready);
  EXPECT_EQ(again.get(), "KM7360");
}

}  // namespace
}  // namespace sollwick_testing
