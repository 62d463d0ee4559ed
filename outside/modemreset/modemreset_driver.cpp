/*
 * Decides the answer to one reset control and formats its journal line, keeping no state between
 * calls.
 */
#include "modemreset_driver.h"

#include <cstdio>

namespace korvo::modemreset {

platform::device::ControlAnswer Answer(const platform::device::ControlRequest& request,
                                       const std::set<std::uint32_t>& refused) {
  platform::device::ControlAnswer answer;
  // The order decides which error wins: an unknown code gives 1 whatever its buffers, and a
  // refused code sent with input gives 87, not 31.
  if (request.code != kPowerOn && request.code != kPowerOff && request.code != kReset) {
    answer.error = 1;
  } else if (!request.input.empty() || request.outputCapacity != 0) {
    answer.error = 87;
  } else if (refused.count(request.code) != 0) {
    answer.error = 31;
  } else {
    answer.done = true;
  }
  return answer;
}

std::string JournalLine(const platform::device::ControlRequest& request,
                        const platform::device::ControlAnswer& answer) {
  // The longest line, with a 20-digit input size and two 10-digit numbers, takes 71 characters, so
  // 96 leaves room.
  char line[96];
  if (answer.done) {
    std::snprintf(line, sizeof line, "0x%08X in=%zu out=%u -> done", static_cast<unsigned>(request.code),
                  request.input.size(), static_cast<unsigned>(request.outputCapacity));
  } else {
    std::snprintf(line, sizeof line, "0x%08X in=%zu out=%u -> refused %u", static_cast<unsigned>(request.code),
                  request.input.size(), static_cast<unsigned>(request.outputCapacity),
                  static_cast<unsigned>(answer.error));
  }
  return line;
}

}  // namespace korvo::modemreset
