// A second process on the per-user hive, under HKCU\Software\Korvo\RegistryTest:
//   <prefix> <count>           writes DWORD values <prefix><i> = i, each through its own
//                              open-set-close, to race other writers of the same hive;
//   --report <prefix> <count>  the same, also rewriting the 1 KB value "Churn" each time (so the
//                              hive keeps being written whole now and then), and printing each i
//                              once written, for a test that kills it at any moment;
//   --check <prefix> <count>   reads them back; exits 1 naming the first missing or wrong one.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/text/codec.h"

namespace {

constexpr std::u16string_view kKey = u"Software\\Korvo\\RegistryTest";

std::u16string ValueName(const std::u16string& prefix, int i) {
  return prefix + platform::text::Utf8ToUtf16(std::to_string(i));
}

LONG WriteValue(const std::u16string& prefix, int i, bool churn) {
  HKEY key = nullptr;
  LONG result = platform::registry::RegCreateKeyEx(HKEY_CURRENT_USER, kKey, 0, KEY_ALL_ACCESS, &key, nullptr);
  if (result != ERROR_SUCCESS) {
    return result;
  }
  result = platform::registry::SetDwordValue(key, ValueName(prefix, i), static_cast<DWORD>(i));
  if (result == ERROR_SUCCESS && churn) {
    // Large, so its records outgrow the hive quickly and spread over pages as they are written.
    const std::vector<BYTE> bytes(1024, static_cast<BYTE>(i));
    result = platform::registry::RegSetValueEx(key, u"Churn", REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size()));
  }
  platform::registry::RegCloseKey(key);
  return result;
}

// Written straight to the descriptor: a line reported is a line the test can read after a kill.
void Report(int i) {
  const std::string line = std::to_string(i) + "\n";
  if (::write(STDOUT_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    std::exit(3);
  }
}

int Check(const std::u16string& prefix, int count) {
  HKEY key = nullptr;
  if (const LONG result = platform::registry::RegOpenKeyEx(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key);
      result != ERROR_SUCCESS) {
    std::fprintf(stderr, "opening the key failed with %d\n", static_cast<int>(result));
    return 1;
  }
  for (int i = 0; i < count; ++i) {
    DWORD number = 0;
    const LONG result = platform::registry::QueryDwordValue(key, ValueName(prefix, i), &number);
    if (result != ERROR_SUCCESS || number != static_cast<DWORD>(i)) {
      std::fprintf(stderr, "value %d: result %d, read %u\n", i, static_cast<int>(result), number);
      return 1;
    }
  }
  platform::registry::RegCloseKey(key);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc == 4 && std::strcmp(argv[1], "--check") == 0;
  const bool report = argc == 4 && std::strcmp(argv[1], "--report") == 0;
  if (argc != 3 && !check && !report) {
    std::fprintf(stderr, "usage: %s [--report | --check] <prefix> <count>\n", argv[0]);
    return 2;
  }
  const std::u16string prefix = platform::text::Utf8ToUtf16(argv[argc - 2]);
  const int count = std::atoi(argv[argc - 1]);
  if (check) {
    return Check(prefix, count);
  }
  for (int i = 0; i < count; ++i) {
    if (const LONG result = WriteValue(prefix, i, report); result != ERROR_SUCCESS) {
      std::fprintf(stderr, "value %d failed with %d\n", i, static_cast<int>(result));
      return 1;
    }
    if (report) {
      Report(i);
    }
  }
  return 0;
}
