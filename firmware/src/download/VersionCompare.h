// Comparing two firmware version texts: 1 the left is newer, -1 older, 0 the same version,
// 100 a text that cannot be read, -100 firmware for another module or hardware (only when
// module compatibility is enforced).
#pragma once

#include <string_view>

namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter {

int CompareVersionStrings(std::string_view left, std::string_view right, bool enforceModuleCompatibility);

}  // namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter
