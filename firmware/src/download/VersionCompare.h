// Comparing two firmware version texts: 1 the left is newer, -1 older, 0 the same version,
// 100 a text that cannot be read, -100 firmware for another module or hardware (only when
// module compatibility is enforced).
#pragma once

#include <string_view>

namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter {

int CompareVersionStrings(std::string_view left, std::string_view right, bool enforceModuleCompatibility);

// True when both texts are readable and name another module or hardware, whatever the
// configuration enforces (logged as the comparison logs it).
bool IsForAnotherModel(std::string_view deviceText, std::string_view imageText);

}  // namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter
