// Peer process for the cross-process file tests. Opens a file through the platform layer,
// optionally locks a byte range, reports "ok" or "error <n>" on a line, then keeps the handle
// until a line (or the end) arrives on stdin.
//
//   platform_fs_file_peer <path> <access: r|w|rw|-> <share: r|w|rw|-> [<lock offset> <lock length>]
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/error/last_error.h"
#include "platform/fs/file.h"
#include "platform/kernel_object.h"

namespace {

DWORD ParseFlags(std::string_view text, DWORD readFlag, DWORD writeFlag) {
  DWORD flags = 0;
  for (char letter : text) {
    flags |= letter == 'r' ? readFlag : letter == 'w' ? writeFlag : 0;
  }
  return flags;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 6) {
    std::fprintf(stderr, "usage: %s <path> <access> <share> [<lock offset> <lock length>]\n", argv[0]);
    return 2;
  }
  const DWORD access = ParseFlags(argv[2], GENERIC_READ, GENERIC_WRITE);
  const DWORD share = ParseFlags(argv[3], FILE_SHARE_READ, FILE_SHARE_WRITE);
  HANDLE file = platform::fs::CreateFile(argv[1], access, share, OPEN_ALWAYS, 0);
  bool ok = file != nullptr;
  if (ok && argc == 6) {
    ok = platform::fs::LockFile(file, std::strtoull(argv[4], nullptr, 10),
                                std::strtoull(argv[5], nullptr, 10));
  }
  if (ok) {
    std::printf("ok\n");
  } else {
    std::printf("error %u\n", platform::error::GetLastError());
  }
  std::fflush(stdout);
  char line[64];
  (void)std::fgets(line, sizeof line, stdin);
  if (file != nullptr) {
    platform::CloseHandle(file);
  }
  return 0;
}
