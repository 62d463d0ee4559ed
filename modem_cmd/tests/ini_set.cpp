// Writes one value of a profile file through the ini family, as the desktop tool does when it
// stops the background trace: the other process of the mstart test.
#include <cstdio>

#include "platform/error/last_error.h"
#include "platform/ini/ini.h"
#include "platform/text/codec.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <ini file> <section> <key> <value>\n", argv[0]);
    return 2;
  }
  using platform::text::Utf8ToUtf16;
  if (!platform::ini::WritePrivateProfileString(Utf8ToUtf16(argv[2]).c_str(), Utf8ToUtf16(argv[3]).c_str(),
                                                Utf8ToUtf16(argv[4]).c_str(), Utf8ToUtf16(argv[1]).c_str())) {
    std::fprintf(stderr, "write failed with %u\n", platform::error::GetLastError());
    return 1;
  }
  return 0;
}
