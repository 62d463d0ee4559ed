// Captures a short trace from the simulated modem through the trace library, as a front end
// would: detect the device, start, wait for the blocks, stop, and list the files written.
//   sollwick_demo <configuration folder> <bytes to capture>
// The modem is the stand-in root's scenario. Test equipment for the demo; not a deliverable.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "Mendrake/DispatchObj.h"
#include "Mendrake/DispatchVocabulary.h"
#include "Mendrake/Parvell.h"
#include "Sollwick/Sollwick.h"
#include "platform/fs/paths.h"
#include "platform/process/file_size_limit.h"

namespace {

std::mutex g_lock;
std::condition_variable g_changed;
long long g_bytes = 0;     // written so far, over all parts
int g_lastSize = 0;        // the current part's size
int g_outcomes = 0;

void OnUiEvent(void* obj) {
  auto* event = static_cast<DispatchObj*>(obj);
  CParmObj value;
  std::lock_guard lock(g_lock);
  if (event->GetCode() == uiTraceFileSize) {
    event->GetParam(prmTraceFileSize, &value);
    // Each block is reported twice with the same size; a smaller size is a new part.
    const int size = value.GetIntValue();
    if (size != g_lastSize) g_bytes += size > g_lastSize ? size - g_lastSize : size;
    g_lastSize = size;
  } else {
    ++g_outcomes;
    const int result = event->GetParam(prmResult, &value) ? value.GetIntValue() : 0;
    const char* name = event->GetCode() == uiDeviceInformation ? "device information"
                       : event->GetCode() == uiTraceStarted    ? "trace started"
                       : event->GetCode() == uiTraceStopped    ? "trace stopped"
                                                               : "event";
    std::string model;
    if (event->GetParam(prmModel, &value)) model = " model " + static_cast<std::string>(value);
    std::printf("  %s (%d), result %d%s\n", name, event->GetCode(), result, model.c_str());
  }
  g_changed.notify_all();
}

template <class Predicate>
bool WaitUntil(Predicate predicate) {
  std::unique_lock lock(g_lock);
  return g_changed.wait_for(lock, std::chrono::seconds(30), predicate);
}

}  // namespace

int main(int argc, char** argv) {
  platform::process::IgnoreFileSizeLimitSignal();
  if (argc != 3) {
    std::fprintf(stderr, "usage: sollwick_demo <configuration folder> <bytes to capture>\n");
    return 2;
  }
  const std::string folder = argv[1];
  const long long wanted = std::atoll(argv[2]);
  if (!Parvell::LoadConfig(std::u16string(folder.begin(), folder.end()).c_str())) {
    std::fprintf(stderr, "sollwick_demo: the configuration in %s could not be loaded\n", folder.c_str());
    return 1;
  }
  IDispatcher* dispatcher = Sollwick::StartDispatch();
  dispatcher->SetCallbackFunc(&OnUiEvent);
  Sollwick::DetectDevice();
  Sollwick::StartTrace(nullptr);
  const bool captured = WaitUntil([&] { return g_bytes >= wanted; });
  Sollwick::StopTrace();
  WaitUntil([] { return g_outcomes >= 3; });
  Sollwick::StopDispatch();
  std::printf("  %lld bytes captured\n", g_bytes);

  const auto traceFolder = platform::fs::ToNativePath(std::u16string_view(Parvell::GetTraceDir()));
  std::printf("  files in %s:\n", traceFolder.c_str());
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(traceFolder)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    std::printf("    %-40s %10llu bytes\n", file.filename().c_str(),
                static_cast<unsigned long long>(std::filesystem::file_size(file)));
  }
  Parvell::CloseConfig();
  if (!captured) {
    std::fprintf(stderr, "sollwick_demo: only %lld of %lld bytes arrived\n", g_bytes, wanted);
    return 1;
  }
  return 0;
}
