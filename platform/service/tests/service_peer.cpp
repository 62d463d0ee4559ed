// A service program for the tests: accepts stop, shutdown, pause/continue and session changes.
//   service_peer <name> [release event|-] [controls accepted]
// With a release event, it sets "<release event>-running" once the manager has recorded it
// running, and a stop leaves it stop-pending until the event is set; it then reports stopped and
// sets "<release event>-stopped" once the manager has recorded that. The controls accepted while
// running or paused (SERVICE_ACCEPT_* bits, decimal) replace the default.
#include <string>
#include <thread>

#include "platform/ipc/named_objects.h"
#include "platform/kernel_object.h"
#include "platform/service/service.h"
#include "platform/sync/wait.h"
#include "platform/text/codec.h"

namespace {

namespace svc = platform::service;

std::u16string g_name;
std::string g_release;
SERVICE_STATUS_HANDLE g_handle = nullptr;
SERVICE_STATUS g_status{SERVICE_WIN32_OWN_PROCESS, SERVICE_START_PENDING, 0, 0, 0, 0, 0};
std::thread g_stopper;
DWORD g_accepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_PAUSE_CONTINUE |
                   SERVICE_ACCEPT_SESSIONCHANGE;

void Report(DWORD state) {
  g_status.dwCurrentState = state;
  g_status.dwControlsAccepted = state == SERVICE_RUNNING || state == SERVICE_PAUSED ? g_accepted : 0;
  svc::SetServiceStatus(g_handle, &g_status);
}

void StopWhenReleased() {
  HANDLE release = platform::ipc::CreateEvent(true, false, g_release);
  HANDLE stopped = platform::ipc::CreateEvent(true, false, g_release + "-stopped");
  platform::sync::WaitForSingleObject(release, 60000);
  Report(SERVICE_STOPPED);
  platform::sync::SetEvent(stopped);
  platform::CloseHandle(stopped);
  platform::CloseHandle(release);
}

DWORD Handler(DWORD control, DWORD /*eventType*/, void* /*eventData*/, void* /*context*/) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      Report(SERVICE_STOP_PENDING);
      if (g_release.empty()) {
        Report(SERVICE_STOPPED);
      } else {
        g_stopper = std::thread(StopWhenReleased);
      }
      return ERROR_SUCCESS;
    case SERVICE_CONTROL_PAUSE:
      Report(SERVICE_PAUSED);
      return ERROR_SUCCESS;
    case SERVICE_CONTROL_CONTINUE:
      Report(SERVICE_RUNNING);
      return ERROR_SUCCESS;
    case SERVICE_CONTROL_INTERROGATE:
      return ERROR_SUCCESS;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

void ServiceMain(DWORD /*argc*/, char16_t** /*argv*/) {
  g_handle = svc::RegisterServiceCtrlHandlerEx(g_name.c_str(), &Handler, nullptr);
  Report(SERVICE_RUNNING);
  if (!g_release.empty()) {
    HANDLE running = platform::ipc::CreateEvent(true, false, g_release + "-running");
    platform::sync::SetEvent(running);
    platform::CloseHandle(running);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    return 2;
  }
  g_name = platform::text::Utf8ToUtf16(argv[1]);
  g_release = argc > 2 && std::string(argv[2]) != "-" ? argv[2] : "";
  if (argc > 3) {
    g_accepted = static_cast<DWORD>(std::stoul(argv[3]));
  }
  const SERVICE_TABLE_ENTRYW table[] = {{g_name.data(), &ServiceMain}, {nullptr, nullptr}};
  const bool dispatched = svc::StartServiceCtrlDispatcher(table);
  if (g_stopper.joinable()) {
    g_stopper.join();
  }
  return dispatched ? 0 : 1;
}
