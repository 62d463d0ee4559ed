// A second process for the tests of named objects: it does one thing through the library and
// reports through its exit code (0 as expected, 1 otherwise, 2 for bad arguments).
//   mendrake_peer hold-instance <name> <ready event> <release event>
//       takes the single-instance mutex (it must be the first), signals <ready>, holds the
//       mutex until <release> is signalled
//   mendrake_peer signal-firmware-event
//       signals the firmware event once
#include <string>

#include "Mendrake/Parvell.h"
#include "platform/ipc/named_objects.h"
#include "platform/kernel_object.h"
#include "platform/sync/wait.h"

namespace {

constexpr DWORD kGenerousMs = 60000;

int HoldInstance(const char* name, const char* ready, const char* release) {
  HANDLE readyEvent = platform::ipc::OpenEvent(ready);
  HANDLE releaseEvent = platform::ipc::OpenEvent(release);
  if (readyEvent == nullptr || releaseEvent == nullptr) {
    return 2;
  }
  HANDLE mutex = nullptr;
  const bool alreadyRunning = Parvell::IsApplicationRunning(name, &mutex);
  platform::sync::SetEvent(readyEvent);
  const bool released = platform::sync::WaitForSingleObject(releaseEvent, kGenerousMs) == WAIT_OBJECT_0;
  if (mutex != nullptr) {
    platform::CloseHandle(mutex);
  }
  platform::CloseHandle(readyEvent);
  platform::CloseHandle(releaseEvent);
  return !alreadyRunning && mutex != nullptr && released ? 0 : 1;
}

int SignalFirmwareEvent() {
  HANDLE event = Parvell::GetFirmwareEvent();
  if (event == nullptr) {
    return 1;
  }
  const bool signalled = platform::sync::SetEvent(event);
  platform::CloseHandle(event);
  return signalled ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Parvell::TurnLoggingOff();  // the peer must not write a log into the test's working folder
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "hold-instance" && argc == 5) {
    return HoldInstance(argv[2], argv[3], argv[4]);
  }
  if (command == "signal-firmware-event" && argc == 2) {
    return SignalFirmwareEvent();
  }
  return 2;
}
