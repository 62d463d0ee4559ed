// The console's table of firmware images: number, operator name, version and version tag,
// each right-aligned in its column.
#pragma once

#include <deque>
#include <string>

#include "Varnholt/Varnholt.h"

namespace Korvo::Ostrand::Varnholtapp {

// The operator column is the longest name plus 5, at most 50; longer texts overflow their
// column. Every row ends with a line end; an empty line follows the last.
std::string FormatFirmwareTable(const std::deque<Interfaces::Varnholt::FIRMWARE_INFORMATION>& list);

}  // namespace Korvo::Ostrand::Varnholtapp
