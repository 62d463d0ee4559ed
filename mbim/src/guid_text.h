// GUID texts of interface and device-service ids: "{0ED374CB-F835-4474-BC11-3B3FD76F5641}",
// and the 16 bytes in the order the hex digits are written (as MBIM carries a service UUID).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwell {

using GuidBytes = std::array<std::uint8_t, 16>;

// Braces required, hex digits of either case, dashes in their places; anything else (a short
// text included) is refused rather than read past.
std::optional<GuidBytes> ParseGuidText(std::u16string_view text);

// Brace form with upper-case hex digits.
std::u16string FormatGuidText(const GuidBytes& bytes);

}  // namespace tarnwell
