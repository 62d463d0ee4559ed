// Opening and closing the tool's one session, and the library's version text.
#pragma once

#include "at_tool/src/hobrin_context.h"

namespace dobrisk {

inline constexpr int kBaudRate = 115200;

// Binds the library and opens "COM<port>"; false (session -1) when the port does not open.
bool HOBRIN_setup_interface(HobrinContext& context, int port);
// Closes the session; on success unloads the library.
void HOBRIN_close_interface(HobrinContext& context);
// "KALVEX.dll: <version>" into `buffer` (room for 256 bytes); the library's result.
int HOBRIN_get_dll_version(HobrinContext& context, char* buffer);

}  // namespace dobrisk
