// Comparing two firmware version texts: 1 the left is newer, -1 older, 0 the same version,
// 100 a text that cannot be read, -100 firmware for another module or hardware (only when
// module compatibility is enforced).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter {

// With module compatibility enforced, models that cannot be told to be the same (one that does
// not split into module and hardware and is not the other's text exactly) count as another
// model: a check that was asked for never lets through what it cannot tell.
int CompareVersionStrings(std::string_view left, std::string_view right, bool enforceModuleCompatibility);

// Two models are the same model: both split into a module and a two-character hardware part
// and both parts are equal, or (when either does not split so) the texts are equal.
bool IsSameModel(std::u16string_view left, std::u16string_view right);

// Why an image (its version text) may not go on a device (its firmware text) whatever the
// configuration enforces: nothing when both models are read and are the same model; otherwise
// a phrase that names the models compared, or the text whose model could not be read.
std::optional<std::string> WhyNotForThisModel(std::string_view deviceText, std::string_view imageText);

}  // namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter
