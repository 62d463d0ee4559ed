/*
 * Lists the interfaces that have an IP address and packs them into one caller-supplied buffer, the
 * records as an array at the front and the names they point to behind it. Interfaces are
 * enumerated afresh on each call, so a size learned from one call can be too small for the next.
 */
#include "platform/net/adapters.h"

#include <ifaddrs.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/error/last_error.h"
#include "platform/text/codec.h"

namespace platform::net {
namespace {

// getifaddrs gives one entry per address, so the find keeps an interface with several from
// repeating. If getifaddrs fails the list is empty, which the caller reports as ERROR_NO_DATA.
std::vector<std::string> AdapterNames(ULONG family) {
  std::vector<std::string> names;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return names;
  for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr) continue;
    const int kind = entry->ifa_addr->sa_family;
    const bool wanted = family == AF_INET_WIN ? kind == AF_INET : (kind == AF_INET || kind == AF_INET6);
    if (wanted && std::find(names.begin(), names.end(), entry->ifa_name) == names.end()) names.push_back(entry->ifa_name);
  }
  freeifaddrs(list);
  return names;
}

}  // namespace

ULONG GetAdaptersAddresses(ULONG family, ULONG, IP_ADAPTER_ADDRESSES* buffer, ULONG* size) {
  if (size == nullptr) return ERROR_INVALID_PARAMETER;
  const std::vector<std::string> names = AdapterNames(family);
  if (names.empty()) return ERROR_NO_DATA;
  // Records first, then each adapter's names.
  std::size_t needed = names.size() * sizeof(IP_ADAPTER_ADDRESSES);
  // An upper bound: "eth0" counts 5 + 10 + 2 = 17 bytes, and UTF-16 needs no more units than UTF-8
  // has bytes.
  for (const auto& name : names) needed += (name.size() + 1) + (name.size() + 1) * sizeof(char16_t) + alignof(char16_t);
  if (buffer == nullptr || *size < needed) {
    *size = static_cast<ULONG>(needed);
    return ERROR_BUFFER_OVERFLOW;
  }
  auto* bytes = reinterpret_cast<unsigned char*>(buffer);
  std::size_t text = names.size() * sizeof(IP_ADAPTER_ADDRESSES);
  for (std::size_t i = 0; i < names.size(); ++i) {
    IP_ADAPTER_ADDRESSES& record = buffer[i];
    record.Next = i + 1 < names.size() ? &buffer[i + 1] : nullptr;
    record.AdapterName = reinterpret_cast<char*>(bytes + text);
    std::memcpy(record.AdapterName, names[i].c_str(), names[i].size() + 1);
    text += names[i].size() + 1;
    // Skips one byte when the offset is odd, so the char16_t text starts aligned: 29 becomes 30.
    text += text % alignof(char16_t);
    record.FriendlyName = reinterpret_cast<char16_t*>(bytes + text);
    const std::u16string friendly = text::Utf8ToUtf16(names[i]);
    std::memcpy(record.FriendlyName, friendly.c_str(), (friendly.size() + 1) * sizeof(char16_t));
    text += (friendly.size() + 1) * sizeof(char16_t);
  }
  return 0;
}

}  // namespace platform::net
