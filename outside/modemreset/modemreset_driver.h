// The GPIO reset driver's answers: power on, power off and reset of the modem, each a control
// with no input and no output. Pure: the socket and the journal file are the program's.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "platform/device/device_wire.h"

namespace korvo::modemreset {

inline constexpr std::uint32_t kPowerOn = 0x0A002804;
inline constexpr std::uint32_t kPowerOff = 0x0A002808;
inline constexpr std::uint32_t kReset = 0x0A00280C;

// A known code is done (with no output); an unknown one is refused with 1 (invalid function), a
// known one that the script refuses with 31 (device not functioning), one with input or output
// buffers with 87 (invalid parameter).
platform::device::ControlAnswer Answer(const platform::device::ControlRequest& request,
                                       const std::set<std::uint32_t>& refused);

// One journal line: "0x0A002804 in=0 out=0 -> done" or "... -> refused 31".
std::string JournalLine(const platform::device::ControlRequest& request,
                        const platform::device::ControlAnswer& answer);

}  // namespace korvo::modemreset
