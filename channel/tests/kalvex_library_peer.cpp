// A process that loads libKALVEX.so as a program does: the library attaches at load and
// detaches at exit. argv: READY RELEASE (named events): sets READY, waits for RELEASE, exits.
// Exit status: 0 done, 2 bad command line, 3 a library-internal name is visible, 6 an event failed.
#include <dlfcn.h>

#include <cstdio>

#include "platform/ipc/named_objects.h"
#include "platform/kernel_object.h"
#include "platform/sync/wait.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "kalvex_library_peer: bad command line\n");
    return 2;
  }
  // Only the exported interface may be seen from outside the library.
  for (const char* hidden : {"kalvex_common_init", "ZulOsSMemAlloc", "xrbufmng_write"}) {
    if (dlsym(RTLD_DEFAULT, hidden) != nullptr) return 3;
  }
  HANDLE ready = platform::ipc::CreateEvent(true, false, argv[1]);
  HANDLE release = platform::ipc::CreateEvent(true, false, argv[2]);
  if (ready == nullptr || release == nullptr) return 6;
  platform::sync::SetEvent(ready);
  const bool released = platform::sync::WaitForSingleObject(release, 60'000) == WAIT_OBJECT_0;
  platform::CloseHandle(ready);
  platform::CloseHandle(release);
  return released ? 0 : 6;
}
