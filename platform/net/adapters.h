// The system's network adapters, as the IP Helper's GetAdaptersAddresses lists them: one
// record per adapter in the caller's buffer, chained through Next. Here an adapter's name and
// its friendly name are both the Linux interface name.
#pragma once

#include "platform/types.h"

inline constexpr ULONG AF_UNSPEC_WIN = 0;
inline constexpr ULONG AF_INET_WIN = 2;
inline constexpr ULONG GAA_FLAG_INCLUDE_PREFIX = 0x0010;
inline constexpr ULONG ERROR_BUFFER_OVERFLOW = 111;
inline constexpr ULONG ERROR_NO_DATA = 232;

struct IP_ADAPTER_ADDRESSES {
  IP_ADAPTER_ADDRESSES* Next;
  char* AdapterName;       // 8-bit text
  char16_t* FriendlyName;  // UTF-16
};

namespace platform::net {

// NO_ERROR (0) with the list in buffer; ERROR_BUFFER_OVERFLOW with *size set to what is
// needed; ERROR_NO_DATA when no adapter has an address of the family (AF_INET_WIN or
// AF_UNSPEC_WIN); ERROR_INVALID_PARAMETER (87) for a null size.
ULONG GetAdaptersAddresses(ULONG family, ULONG flags, IP_ADAPTER_ADDRESSES* buffer, ULONG* size);

}  // namespace platform::net
