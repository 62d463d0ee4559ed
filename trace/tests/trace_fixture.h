// What the trace library's tests share: a fresh stand-in root with a simulated modem that
// streams numbered trace blocks, a configuration with a trace folder, short thread pauses, the
// trace dispatcher with a recorder of its UI events, and the expected trace stream.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <cstdint>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Sollwick/Sollwick.h"
#include "mbn/tests/device_test_support.h"

namespace sollwick_testing {

using Korvo::Ostrand::testing::kGenerous;
using Korvo::Ostrand::testing::kModemA;

struct UiEvent {
  int code = 0;
  int result = -99;  // prmResult, or -99 when absent
  int fileSize = -1;  // prmTraceFileSize, or -1 when absent
  std::string model;  // prmModel
};

// The UI events of the trace dispatcher, in order, through its callback.
class UiRecorder {
 public:
  static UiRecorder& Instance();
  static void Callback(void* obj);

  void Clear();
  std::vector<UiEvent> Events();
  // Events other than the file-size reports.
  std::vector<UiEvent> Outcomes();
  // Waits until `predicate` holds for the events seen so far.
  bool WaitFor(const std::function<bool(const std::vector<UiEvent>&)>& predicate);
  // Waits for the `count`-th outcome (not a file size) and answers it.
  UiEvent WaitForOutcome(std::size_t count);
  // Waits until blocks * 2 file-size reports arrived (each block is reported twice).
  bool WaitForBlocks(int blocks);

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<UiEvent> m_events;
};

// A file-size limit on this process while it lives, standing in for a full disk: writes past it
// fail (the signal that would end the process meanwhile is ignored).
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(std::uint64_t bytes);
  ~ScopedFileSizeLimit();
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

 private:
  struct sigaction m_previousAction {};
  rlimit m_previousLimit{};
};

struct TraceSettings {
  std::string traceDir = "%USERLOCALDATA\\Korvo\\Traces";
  bool split = false;
  int sizeKb = 1024;
  std::string supportedDevices;  // the elements inside <SupportedDevices>

  static TraceSettings SplitAt(int kilobytes) {
    TraceSettings settings;
    settings.split = true;
    settings.sizeKb = kilobytes;
    return settings;
  }
  static TraceSettings WithTraceDir(std::string folder) {
    TraceSettings settings;
    settings.traceDir = std::move(folder);
    return settings;
  }
  static TraceSettings WithDevices(std::string devices) {
    TraceSettings settings;
    settings.supportedDevices = std::move(devices);
    return settings;
  }
};

class TraceLibraryTest : public Korvo::Ostrand::testing::DeviceLibraryTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // config.xml and the resource strings of the mail body.
  void LoadTraceConfig(const TraceSettings& settings = {});
  // The maker's modem, streaming `total` blocks (0: until stopped) of `blockBytes` every
  // `intervalMs`.
  void InstallTracingModem(std::size_t blockBytes, int intervalMs, int total);
  // The dispatcher bound to the command queue, its UI events recorded.
  IDispatcher* StartDispatcher();
  // DetectDevice and the uiDeviceInformation it brings; true when the device was found.
  bool DetectDevice();

  // The configured trace folder, natively.
  std::filesystem::path TraceFolder() const;
  // The regular files of a folder, sorted by name.
  static std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& folder);
  static std::string ReadAll(const std::filesystem::path& file);
  // "YYYYMMDD_HHMMSS_TraceApp.<extension>"
  static bool IsNewTraceName(const std::string& name, const std::string& extension);
  // What the modem sends: block n is blockBytes bytes of n's low byte, led by n (u32 LE).
  static std::string ExpectedStream(std::size_t blockBytes, int blocks);
};

}  // namespace sollwick_testing
