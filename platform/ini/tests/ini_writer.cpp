// Rewrites [poll] payload of a profile file `count` times, each value "<i>:<filler>:<i>" with a
// length that changes every time, then writes [tail] done=1: the writer of the cross-process test.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/error/last_error.h"
#include "platform/ini/ini.h"
#include "platform/text/codec.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <ini file> <count>\n", argv[0]);
    return 2;
  }
  const std::u16string file = platform::text::Utf8ToUtf16(argv[1]);
  const int count = std::atoi(argv[2]);
  for (int i = 1; i <= count; ++i) {
    const std::string number = std::to_string(i);
    const std::string value = number + ":" + std::string(1000 + (i % 7) * 9000, 'a' + i % 26) + ":" + number;
    if (!platform::ini::WritePrivateProfileString(u"poll", u"payload", platform::text::Utf8ToUtf16(value).c_str(),
                                                  file.c_str())) {
      std::fprintf(stderr, "write %d failed with %u\n", i, platform::error::GetLastError());
      return 1;
    }
  }
  return platform::ini::WritePrivateProfileString(u"tail", u"done", u"1", file.c_str()) ? 0 : 1;
}
