/*
 * Classifies a line in two steps and keeps nothing between calls. The channel comes from the
 * line's own prefix, else from the waiting channel, else it is left to the message before. Only a
 * line that answers the waiting channel is then compared with the final responses.
 */
#include "transport/reply_line.h"

#include <cctype>

namespace kalvex {
namespace {

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The bound matters because shifting a 32-bit value by 32 or more is undefined.
bool Multiplexes(std::uint32_t muxMask, std::uint32_t channel) { return channel < 32 && ((muxMask >> channel) & 1) != 0; }

// A mobile-equipment or message-service error ends its command as ERROR does; the modem sends
// no OK or ERROR after it. Its text (the error's number or words) stays with the reply.
bool IsEquipmentError(std::string_view text) {
  return text.starts_with("+CME ERROR:") || text.starts_with("+CMS ERROR:");
}

}  // namespace

ReplyLine ClassifyReplyLine(std::string_view line, std::uint32_t waitingChannel, std::uint32_t muxMask) {
  ReplyLine r;
  const std::size_t n = line.size();
  std::size_t content = 0;
  // "@1 x" and "@1,5" pass; "@12 x" does not, as the channel is a single digit.
  r.prefixed = n >= 3 && line[0] == '@' && IsDigit(line[1]) &&
               (line[2] == ' ' || (line[2] == ',' && 3 < n && IsDigit(line[3])));
  if (r.prefixed) {
    r.channel = static_cast<std::uint32_t>(line[1] - '0');
    r.kind = r.channel == waitingChannel ? kStateData : kStateIdle;
    r.verdict = r.kind == kStateData ? kResponseData : kUnsolicited;
    r.muxed = Multiplexes(muxMask, r.channel);
    if (r.muxed) {
      std::size_t i = 2;
      if (line[i] == ',') {
        ++i;
        while (i < n && IsDigit(line[i])) r.tid = r.tid * 10 + static_cast<std::uint32_t>(line[i++] - '0');
      }
      // For "@1,5 OK\r\n" content is 4, at the space, and textStart is 5.
      content = i;  // a final's " OK" follows here
      if (i < n && line[i] == ' ') ++i;
      r.textStart = static_cast<std::uint32_t>(i);
    }
  } else if (waitingChannel != kNoWaitingChannel) {
    r.channel = waitingChannel;
    r.kind = kStateData;
    r.verdict = kResponseData;
  } else {
    r.followsMessage = true;
  }
  // An unsolicited "OK" therefore never ends a command.
  if (r.kind != kStateData) return r;

  const std::string_view rest = line.substr(content);
  bool final = false;
  if (r.muxed) {
    if (rest == " OK\r\n") final = true, r.verdict = kFinalOk, r.emptyText = true;
    if (rest == " ERROR\r\n") final = true, r.verdict = kFinalError, r.emptyText = true;
    if (rest.starts_with(' ') && IsEquipmentError(rest.substr(1))) final = true, r.verdict = kFinalError;
  } else if (!Multiplexes(muxMask, r.channel)) {
    // Reached only when the channel does not multiplex; on one that does, a bare "OK" stays
    // response data. A prefixed line still has its "@" here and matches nothing.
    if (rest == "OK\r\n" || rest == "OK\r\r\n") final = true, r.verdict = kFinalOk;
    if (rest == "ERROR\r\n" || rest == "ERROR\r\r\n") final = true, r.verdict = kFinalError;
    if (IsEquipmentError(rest)) final = true, r.verdict = kFinalError;
  }
  if (final) r.kind = kStateFinal;
  return r;
}

}  // namespace kalvex
