// Writes `count` DWORD values named <prefix><i> = i under HKCU\Software\Korvo\RegistryTest, each
// through its own open-set-close, to race another writer of the same hive.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/registry/registry.h"
#include "platform/text/codec.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <prefix> <count>\n", argv[0]);
    return 2;
  }
  const std::u16string prefix = platform::text::Utf8ToUtf16(argv[1]);
  const int count = std::atoi(argv[2]);
  for (int i = 0; i < count; ++i) {
    HKEY key = nullptr;
    LONG result = platform::registry::RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\Korvo\\RegistryTest", 0,
                                                     KEY_ALL_ACCESS, &key, nullptr);
    if (result == ERROR_SUCCESS) {
      const std::u16string name = prefix + platform::text::Utf8ToUtf16(std::to_string(i));
      result = platform::registry::SetDwordValue(key, name, static_cast<DWORD>(i));
      platform::registry::RegCloseKey(key);
    }
    if (result != ERROR_SUCCESS) {
      std::fprintf(stderr, "value %d failed with %d\n", i, static_cast<int>(result));
      return 1;
    }
  }
  return 0;
}
