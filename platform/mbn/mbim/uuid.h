// Device-service UUIDs: their GUID text and the 16 bytes MBIM carries, in the order in which
// the hex digits are written (MBIM sends UUIDs in network byte order).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mbn::mbim {

using Uuid = std::array<std::uint8_t, 16>;

// "{0ED374CB-F835-4474-BC11-3B3FD76F5641}", braces optional, hex digits of either case.
// Anything else (wrong length, misplaced dash, non-hex digit) is refused.
std::optional<Uuid> ParseUuid(std::u16string_view text);
std::optional<Uuid> ParseUuid(std::string_view text);

// Brace form with upper-case hex digits.
std::u16string FormatUuid(const Uuid& uuid);

// True when both texts name the same UUID, whatever their case; false when either is malformed.
bool SameUuid(std::u16string_view a, std::u16string_view b);

}  // namespace mbn::mbim
