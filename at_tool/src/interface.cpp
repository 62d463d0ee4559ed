#include "at_tool/src/interface.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace dobrisk {

bool HOBRIN_setup_interface(HobrinContext& context, int port) {
  HOBRIN_log_message(context.log, kLevelInfo, "", "HOBRIN_setup_interface (Comport=%d, baud_rate=%d)", port, kBaudRate);
  context.kalvex.Load(context.log);
  const std::string name = "COM" + std::to_string(port);
  context.session = context.kalvex.SessionOpen(name.c_str(), "Baud=115200;RTS=0;DTR=0");
  if (context.session >= 0) return true;
  HOBRIN_log_message(context.log, kLevelInfo, "", "  - Error opening port (=%d)!", port);
  context.session = -1;
  return false;
}

void HOBRIN_close_interface(HobrinContext& context) {
  HOBRIN_log_message(context.log, kLevelInfo, "", "HOBRIN_close_interface");
  if (context.kalvex.SessionClose(context.session) != 0) {
    context.session = -1;
    if (context.kalvex.Loaded()) {
      context.kalvex.Unload();
      HOBRIN_log_message(context.log, kLevelInfo, "", "Library unloaded: \"%s\".", kKalvexFileName);
    }
    return;
  }
  HOBRIN_log_message(context.log, kLevelInfo, "", "  - Error closing port!");
}

int HOBRIN_get_dll_version(HobrinContext& context, char* buffer) {
  std::strcpy(buffer, "KALVEX.dll: ");
  HOBRIN_log_message(context.log, kLevelDetail, "  ", "HOBRIN_get_dll_version");
  // The library writes its version text unbounded; it gets a buffer of its own that is far
  // larger than any version text, and only a bounded copy reaches the caller's buffer.
  char version[128] = {};
  const int result = context.kalvex.GetDllVersion(version);
  version[sizeof version - 1] = '\0';
  std::strncat(buffer, version, 255 - std::strlen(buffer));
  return result;
}

}  // namespace dobrisk
