// The kernel's TCP tables (/proc/net/tcp, /proc/net/tcp6) decide who may write into the trace:
// whatever the text, the lookups end, and a found owner comes from a live row of the asked ends.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "trace/loopback_peer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::istringstream connections(text);
  const auto owner = kalvex::trace::OwnerInTable(connections, "0100007F:C001", "0100007F:10F8");
  if (owner && (text.find("0100007F:C001") == std::string::npos || text.find("0100007F:10F8") == std::string::npos)) {
    __builtin_trap();  // an owner for ends the table never named
  }
  std::istringstream listeners(text);
  kalvex::trace::ListenerInTable(listeners, 0x10F8);
  return 0;
}
