// The writer of the cross-process tests of profile files:
//   <ini file> <count>           rewrites [poll] payload `count` times, each value "<i>:<filler>:<i>"
//                                with a length that changes every time, then writes [tail] done=1;
//   <ini file> <count> <prefix>  writes the keys <prefix>1 .. <prefix><count> of section [keys],
//                                each once, as another writer does with its own prefix.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/error/last_error.h"
#include "platform/ini/ini.h"
#include "platform/text/codec.h"

namespace {

bool Write(const char16_t* section, const std::string& key, const std::string& value, const std::u16string& file) {
  if (platform::ini::WritePrivateProfileString(section, platform::text::Utf8ToUtf16(key).c_str(),
                                               platform::text::Utf8ToUtf16(value).c_str(), file.c_str())) {
    return true;
  }
  std::fprintf(stderr, "write of %s failed with %u\n", key.c_str(), platform::error::GetLastError());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s <ini file> <count> [<key prefix>]\n", argv[0]);
    return 2;
  }
  const std::u16string file = platform::text::Utf8ToUtf16(argv[1]);
  const int count = std::atoi(argv[2]);
  if (argc == 4) {
    for (int i = 1; i <= count; ++i) {
      if (!Write(u"keys", argv[3] + std::to_string(i), std::to_string(i), file)) return 1;
    }
    return 0;
  }
  for (int i = 1; i <= count; ++i) {
    const std::string number = std::to_string(i);
    const std::string value = number + ":" + std::string(1000 + (i % 7) * 9000, 'a' + i % 26) + ":" + number;
    if (!Write(u"poll", "payload", value, file)) return 1;
  }
  return Write(u"tail", "done", "1", file) ? 0 : 1;
}
