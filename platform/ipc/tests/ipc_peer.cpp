// A second process for the named-object tests. One command per run, from argv:
//   set-event NAME                    open event NAME, set it, exit
//   hold-mutex NAME READY             take mutex NAME, set event READY, wait to be killed
//   write-mapping NAME TEXT READY     create or open mapping NAME, write TEXT into a view,
//                                     close the handle (the view keeps it), set READY, wait
//   create-event NAME                 create or open event NAME, close it; the exit status is
//                                     0, or the call's last error when below 256
// Exit status: 0 done, 2 bad command line, 3 an ipc call failed (its last error is printed).
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/error/last_error.h"
#include "platform/ipc/named_objects.h"
#include "platform/sync/wait.h"

namespace {

using namespace platform;

constexpr DWORD kReadyTimeout = 30'000;

int Fail(const char* what) {
  std::fprintf(stderr, "ipc_peer: %s failed, last error %u\n", what, error::GetLastError());
  return 3;
}

bool SetNamedEvent(std::string_view name) {
  HANDLE event = ipc::OpenEvent(name);
  if (event == nullptr) return false;
  const bool set = sync::SetEvent(event);
  CloseHandle(event);
  return set;
}

[[noreturn]] void WaitToBeKilled() {
  for (;;) pause();
}

int HoldMutex(std::string_view name, std::string_view ready) {
  HANDLE mutex = ipc::OpenMutex(name);
  if (mutex == nullptr) return Fail("OpenMutex");
  const DWORD taken = sync::WaitForSingleObject(mutex, kReadyTimeout);
  if (taken != WAIT_OBJECT_0) return Fail("WaitForSingleObject");
  if (!SetNamedEvent(ready)) return Fail("SetEvent(ready)");
  WaitToBeKilled();
}

int WriteMapping(std::string_view name, std::string_view text, std::string_view ready) {
  HANDLE mapping = ipc::CreateFileMapping(4096, name);
  if (mapping == nullptr) return Fail("CreateFileMapping");
  void* view = ipc::MapViewOfFile(mapping);
  if (view == nullptr) return Fail("MapViewOfFile");
  CloseHandle(mapping);
  std::memcpy(view, text.data(), text.size());
  if (!SetNamedEvent(ready)) return Fail("SetEvent(ready)");
  WaitToBeKilled();
}

int CreateAndClose(std::string_view name) {
  HANDLE event = ipc::CreateEvent(true, false, name);
  if (event == nullptr) {
    const DWORD failure = error::GetLastError();
    return failure > 0 && failure < 256 ? static_cast<int>(failure) : Fail("CreateEvent");
  }
  CloseHandle(event);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  if (command == "set-event" && argc == 3) return SetNamedEvent(argv[2]) ? 0 : Fail("SetEvent");
  if (command == "hold-mutex" && argc == 4) return HoldMutex(argv[2], argv[3]);
  if (command == "write-mapping" && argc == 5) return WriteMapping(argv[2], argv[3], argv[4]);
  if (command == "create-event" && argc == 3) return CreateAndClose(argv[2]);
  std::fprintf(stderr, "usage: ipc_peer set-event NAME | hold-mutex NAME READY | write-mapping NAME TEXT READY | "
               "create-event NAME\n");
  return 2;
}
