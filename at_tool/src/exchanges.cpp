/*
 * Sends a command, receives the reply into the context's buffer and searches it for the final
 * result. The exchange functions share SendStep and differ in how often they try, when they pause
 * and what they accept as an answer. The reply stays in context.reply until the next receive
 * clears it, so a caller that needs its text must read it before sending again.
 */
#include "at_tool/src/exchanges.h"

#include <cstring>

namespace dobrisk {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kSecondReceivePause{100};
constexpr milliseconds kAttemptPause{500};

// The library fills at most kReplyBufferSize bytes; the extra byte keeps the text terminated.
int Receive(HobrinContext& context) {
  // Clearing first keeps an OK from the previous command from being found when this receive brings
  // nothing.
  std::memset(context.reply, 0, sizeof context.reply);
  return context.kalvex.Recv(static_cast<std::uint32_t>(context.session), context.reply, kReplyBufferSize);
}

void LogReply(HobrinContext& context) { HOBRIN_log_message(context.log, kLevelDetail, "  < ", "%s", context.reply); }

}  // namespace

// The text must match with its line breaks, so an OK inside a longer word or line does not count.
bool ReplyHolds(const HobrinContext& context, const char* marker) { return std::strstr(context.reply, marker) != nullptr; }

bool ReplyHoldsErrorResult(const HobrinContext& context) {
  return ReplyHolds(context, kErrorMarker) || ReplyHolds(context, kEquipmentErrorMarker) ||
         ReplyHolds(context, kMessageServiceErrorMarker);
}

void SendStep(HobrinContext& context, const char* command, int length) {
  if (command == nullptr) {
    HOBRIN_log_message(context.log, kLevelError, "", "- Invalid input parameters.");
    return;
  }
  HOBRIN_log_message(context.log, kLevelDetail, "  ", "HOBRIN_kalvex_send");
  HOBRIN_log_message(context.log, kLevelDetail, "  > ", "%s", command);
  // A failed send is only logged; the callers still receive and judge by the reply alone.
  if (context.kalvex.Send(static_cast<std::uint32_t>(context.session), command, length) == -1) {
    HOBRIN_log_message(context.log, kLevelError, "  - ", "KALVEX_send returned (-1) error.");
  }
}

int ReceiveStepWithRetry(HobrinContext& context) {
  HOBRIN_log_message(context.log, kLevelDetail, "  ", "HOBRIN_kalvex_recv");
  if (Receive(context) == -1) {
    context.sleep(kSecondReceivePause);
    HOBRIN_log_message(context.log, kLevelDetail, "  ", "HOBRIN_kalvex_recv 2nd time");
    if (Receive(context) == -1) {
      HOBRIN_log_message(context.log, kLevelError, "  - ", "KALVEX_recv returned (-1) error.");
      // A failed receive may have left bytes behind; emptied, the buffer cannot hold a marker.
      std::memset(context.reply, 0, sizeof context.reply);
      return 0;
    }
  }
  LogReply(context);
  return 1;
}

int HOBRIN_send_expect_ok(HobrinContext& context, const char* command, int length) {
  for (int attempt = 0; attempt < kExchangeAttempts; ++attempt) {
    SendStep(context, command, length);
    // The result can be ignored, because a failed receive leaves an empty reply, which fails the
    // OK test below.
    ReceiveStepWithRetry(context);
    if (ReplyHolds(context, kOkMarker)) {
      HOBRIN_log_message(context.log, kLevelDetail, "", "  - Expect OK: SUCCESS!");
      return 1;
    }
    HOBRIN_log_message(context.log, kLevelError, "", "  - Expect OK: FAILED!");
    // The pause follows the last failed attempt too: three failures cost 1500 ms here, plus up to
    // 3 x 100 ms between receives.
    context.sleep(kAttemptPause);
  }
  return 0;
}

int SingleExchangeWithPause(HobrinContext& context, const char* command, int length) {
  SendStep(context, command, length);
  ReceiveStepWithRetry(context);
  int result = 0;
  if (ReplyHolds(context, kOkMarker)) {
    HOBRIN_log_message(context.log, kLevelDetail, "", "  - Expect OK: SUCCESS!");
    result = 1;
  } else {
    HOBRIN_log_message(context.log, kLevelError, "", "  - Expect OK: FAILED!");
  }
  // Pauses after success as well, so the next action starts at least 500 ms after the reply.
  context.sleep(kAttemptPause);
  return result;
}

// Each attempt receives once, without the second try of ReceiveStepWithRetry. With attempts at 0
// or less nothing is sent and the result is 0.
int HOBRIN_send_with_retries(HobrinContext& context, const char* command, int length, int attempts) {
  for (int attempt = 0; attempt < attempts; ++attempt) {
    SendStep(context, command, length);
    HOBRIN_log_message(context.log, kLevelDetail, "  ", "HOBRIN_kalvex_recv");
    Receive(context);
    LogReply(context);
    context.out << context.reply << std::flush;
    if (ReplyHolds(context, kOkMarker)) {
      HOBRIN_log_message(context.log, kLevelDetail, "", "  - Expect OK: SUCCESS!");
      return 1;
    }
    HOBRIN_log_message(context.log, kLevelError, "", "  - Expect OK: FAILED!");
    // An error result is a complete answer, so the command is not repeated and 1 is returned,
    // although the log line above says FAILED. Only a reply with neither OK nor an error is tried
    // again.
    if (ReplyHoldsErrorResult(context)) return 1;
    context.sleep(kAttemptPause);
  }
  return 0;
}

}  // namespace dobrisk
