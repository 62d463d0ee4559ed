// A second process on the same scenario: opens the firmware service's command session and
// sends `count` set commands of CID 5, waiting for each completion. Exit 0 when all completed.
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "platform/mbn/api/managers.h"
#include "platform/mbn/tests/recording_sink.h"

int main(int argc, char** argv) {
  using namespace mbn;
  const int count = argc > 1 ? std::atoi(argv[1]) : 1;
  std::shared_ptr<IMbnDeviceServicesManager> manager;
  if (CreateDeviceServicesManager(&manager) != S_OK) return 2;
  testing::RecordingSink sink;
  DWORD cookie = 0;
  manager->Advise(static_cast<IMbnDeviceServicesEvents*>(&sink), &cookie);
  std::shared_ptr<IMbnDeviceServicesContext> context;
  std::shared_ptr<IMbnDeviceService> service;
  if (manager->GetDeviceServicesContext(u"{11111111-2222-3333-4444-555555555555}", &context) != S_OK ||
      context->GetDeviceService(u"{0ED374CB-F835-4474-BC11-3B3FD76F5641}", &service) != S_OK) {
    return 3;
  }
  ULONG request = 0;
  int result = 0;
  if (service->OpenCommandSession(&request) != S_OK || !sink.WaitFor("OnOpenCommandSessionComplete")) result = 4;
  for (int i = 0; i < count && result == 0; ++i) {
    const Bytes payload = {static_cast<BYTE>(i)};
    if (service->SetCommand(5, &payload, &request) != S_OK) result = 5;
  }
  if (result == 0 && !sink.WaitFor("OnSetCommandComplete", static_cast<std::size_t>(count))) result = 6;
  manager->Unadvise(cookie);
  return result;
}
