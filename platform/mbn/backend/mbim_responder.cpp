/*
 * Turns one raw MBIM message into the bytes of its reply. Framing and header are checked first,
 * then the command body, and a failure at either stage returns early with a function error. Only a
 * decoded command is looked up among the scripted services. No state is kept between calls, and
 * the script pointer in the answer points into the caller's services, so that vector must stay
 * alive and unchanged while the answer is used.
 */
#include "platform/mbn/backend/mbim_responder.h"

#include "platform/mbn/mbim/status.h"
#include "platform/mbn/mbim/stream.h"

namespace mbn::backend {
namespace {

mbim::Bytes Error(std::uint32_t transactionId, std::uint32_t code) {
  return mbim::Encode(mbim::FunctionError{transactionId, code});
}

}  // namespace

ResponderAnswer AnswerMbim(std::span<const std::uint8_t> request, const std::vector<scenario::ServiceScript>& services) {
  ResponderAnswer answer;
  const mbim::Frame frame = mbim::NextFrame(request);
  const auto header = mbim::DecodeHeader(request);
  // Falls back to 0 when the header cannot be read, so the error replies below have an id to carry
  // in every case.
  const std::uint32_t tid = mbim::Ok(header) ? std::get<mbim::Header>(header).transactionId : 0;
  if (frame.kind != mbim::Frame::kComplete || frame.length != request.size()) {
    // Too short, too long, or a length field that disagrees with what arrived.
    answer.reply = Error(tid, mbim::kErrorLengthMismatch);
    return answer;
  }
  const auto& h = std::get<mbim::Header>(header);
  if (h.type != mbim::kCommandMsg) {
    answer.reply = Error(tid, mbim::kErrorUnknown);
    return answer;
  }
  const auto decoded = mbim::DecodeCommand(request);
  if (!mbim::Ok(decoded)) {
    // A first fragment of several: the rest never comes on this path.
    const std::uint32_t totalFragments = static_cast<std::uint32_t>(request[12]) | request[13] << 8 |
                                         request[14] << 16 | static_cast<std::uint32_t>(request[15]) << 24;
    const bool fragmented = totalFragments != 1;
    answer.reply = Error(tid, fragmented ? mbim::kErrorTimeoutFragment : mbim::kErrorLengthMismatch);
    return answer;
  }
  const mbim::Command& command = std::get<mbim::Command>(decoded);
  answer.command = command;

  mbim::CommandDone done;
  done.transactionId = command.transactionId;
  done.service = command.service;
  done.cid = command.cid;
  // This status stands unless a script is found below. A command type above kSet also skips every
  // service in the loop, so its failure status is final.
  done.status = command.commandType > mbim::kSet ? mbim::kStatusFailure : mbim::kStatusNoDeviceSupport;
  for (const auto& service : services) {
    const auto uuid = mbim::ParseUuid(service.id);
    if (!uuid || *uuid != command.service || command.commandType > mbim::kSet) continue;
    const auto& table = command.commandType == mbim::kSet ? service.set : service.query;
    if (auto it = table.find(command.cid); it != table.end()) {
      answer.script = &it->second;
      // An explicit MBIM status in the script wins; without one the status is derived from the
      // scripted HRESULT.
      done.status = it->second.mbimStatus.value_or(mbim::StatusFromHResult(it->second.op.status));
      done.information = it->second.response;
    }
    // Only the first service with a matching UUID is searched, even when its table lacks the CID.
    break;
  }
  answer.reply = mbim::Encode(done);
  return answer;
}

}  // namespace mbn::backend
