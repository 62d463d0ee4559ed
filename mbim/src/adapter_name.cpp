// The friendly name of a network adapter, from the system's adapter-address list. Its
// messages go to the standard output, not through the library's log.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mbim/src/boundary.h"
#include "mbim/src/exports.h"
#include "platform/error/last_error.h"
#include "platform/net/adapters.h"

extern "C" const char16_t* getMBIMAdapterName(const char* adapterName) {
  return tarnwell::AtBoundary(u"getMBIMAdapterName", static_cast<const char16_t*>(nullptr), [&]() -> const char16_t* {
    ULONG size = 15000;
    IP_ADAPTER_ADDRESSES* list = nullptr;
    ULONG result = 0;
    for (int round = 0; round < 3; ++round) {
      list = static_cast<IP_ADAPTER_ADDRESSES*>(std::malloc(size));
      if (list == nullptr) {
        std::printf("Memory allocation failed for IP_ADAPTER_ADDRESSES struct\n");
        return nullptr;
      }
      result = platform::net::GetAdaptersAddresses(AF_INET_WIN, GAA_FLAG_INCLUDE_PREFIX, list, &size);
      if (result != ERROR_BUFFER_OVERFLOW) break;
      std::free(list);
      list = nullptr;
    }
    if (result == 0 && list != nullptr) {
      for (IP_ADAPTER_ADDRESSES* adapter = list; adapter != nullptr; adapter = adapter->Next) {
        // The list stays allocated so that the name stays valid.
        if (adapterName != nullptr && std::strcmp(adapter->AdapterName, adapterName) == 0) return adapter->FriendlyName;
      }
      std::free(list);
      return nullptr;
    }
    std::printf("Call to GetAdaptersAddresses failed with error: %d\n", static_cast<int>(result));
    if (result == ERROR_NO_DATA) {
      std::printf("\tNo addresses were found for the requested parameters\n");
    } else {
      std::printf("\tError: %s", platform::error::MessageTextUtf8(result).c_str());
    }
    std::free(list);
    return nullptr;
  });
}
