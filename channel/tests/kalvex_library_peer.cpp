// A process that loads libKALVEX.so by name at run time, as the programs that use it do: the
// library attaches when it is loaded and detaches when the process ends.
// argv: READY RELEASE (named events): loads the library, sets READY, waits for RELEASE, exits.
// Exit status: 0 done, 2 bad command line, 3 a library-internal name is visible or an exported
// one is missing, 5 the library did not load, 6 an event failed.
#include <cstdio>

#include "platform/dynlib/dynlib.h"
#include "platform/ipc/named_objects.h"
#include "platform/kernel_object.h"
#include "platform/sync/wait.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "kalvex_library_peer: bad command line\n");
    return 2;
  }
  static HMODULE library = platform::dynlib::LoadLibrary("KALVEX.dll");  // loaded for the life of the process
  if (library == nullptr) {
    std::fprintf(stderr, "kalvex_library_peer: KALVEX.dll did not load\n");
    return 5;
  }
  // Only the exported interface may be seen from outside the library.
  if (platform::dynlib::GetProcAddress(library, "KALVEX_SessionOpen") == nullptr) return 3;
  for (const char* hidden : {"kalvex_common_init", "ZulOsSMemAlloc", "xrbufmng_write"}) {
    if (platform::dynlib::GetProcAddress(library, hidden) != nullptr) return 3;
  }
  HANDLE ready = platform::ipc::CreateEvent(true, false, argv[1]);
  HANDLE release = platform::ipc::CreateEvent(true, false, argv[2]);
  if (ready == nullptr || release == nullptr) return 6;
  platform::sync::SetEvent(ready);
  const bool released = platform::sync::WaitForSingleObject(release, 60'000) == WAIT_OBJECT_0;
  platform::CloseHandle(ready);
  platform::CloseHandle(release);
  // Left loaded, as the programs leave it: the library detaches when the process ends.
  return released ? 0 : 6;
}
