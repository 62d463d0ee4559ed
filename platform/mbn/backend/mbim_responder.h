// The small MBIM device behind the vendor-specific operation: it reads one control message
// and answers as the scenario's device services say. A command for a service and CID that is
// scripted gets COMMAND_DONE with the scripted status and information buffer; an unknown
// service or command gets NO_DEVICE_SUPPORT; malformed input gets FUNCTION_ERROR, as a device
// answers what it cannot parse.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "platform/mbn/mbim/message.h"
#include "platform/mbn/scenario/scenario.h"

namespace mbn::backend {

struct ResponderAnswer {
  mbim::Bytes reply;
  std::optional<mbim::Command> command;            // the command, when it parsed
  const scenario::CommandScript* script = nullptr;  // its script, when one exists
};

ResponderAnswer AnswerMbim(std::span<const std::uint8_t> request, const std::vector<scenario::ServiceScript>& services);

}  // namespace mbn::backend
