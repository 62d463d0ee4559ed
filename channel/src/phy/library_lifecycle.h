// Loading and unloading the library in a process: the shared section, the transport plug-ins
// of the working directory, the trace hooks, and the sessions this process holds.
#pragma once

#include <cstdint>

// 0 when the library can be used in this process.
std::int32_t kalvex_library_load();
// Closes the sessions this process owns or is attached to, then leaves the section.
void kalvex_library_unload();
