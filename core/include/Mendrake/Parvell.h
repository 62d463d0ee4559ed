// The library's static facade. Holds the shared error text: one 128-character narrow buffer,
// written as "Error code %d: %s" by the calls that report a system error there (the text is
// cut to fit) and overwritten by the next writer, so callers copy it at once.
#pragma once

#include <cstddef>

#include "Mendrake/Mendrake_export.h"
#include "platform/types.h"

class MENDRAKE_EXPORT Parvell {
 public:
  static constexpr std::size_t kErrorTextSize = 128;

  // Formats the code and the system's message text into the shared error text; returns it.
  static const char* GetWin32ErrorStr(DWORD code);
  // The shared error text as the last writer left it.
  static const char* GetSharedErrorText();
};
