// The AT exchanges on channel 0 of the session: a command sent, its reply received and logged,
// the reply searched for the final result.
#pragma once

#include <string_view>

#include "at_tool/src/hobrin_context.h"

namespace dobrisk {

inline constexpr const char* kOkMarker = "\r\nOK\r\n";
inline constexpr const char* kErrorMarker = "\r\nERROR\r\n";
// Equipment and message-service errors end a command as ERROR does: nothing follows them.
inline constexpr const char* kEquipmentErrorMarker = "\r\n+CME ERROR:";
inline constexpr const char* kMessageServiceErrorMarker = "\r\n+CMS ERROR:";
inline constexpr int kExchangeAttempts = 3;

void SendStep(HobrinContext& context, const char* command, int length);
// 1 when a reply (anything but -1) arrived in one of two receives 100 ms apart, else 0 with an
// empty reply buffer.
int ReceiveStepWithRetry(HobrinContext& context);
// Up to three attempts, 500 ms apart; 1 once a reply holds OK.
int HOBRIN_send_expect_ok(HobrinContext& context, const char* command, int length);
// One attempt followed by a 500 ms pause; 1 when the reply holds OK.
int SingleExchangeWithPause(HobrinContext& context, const char* command, int length);
// Up to `attempts`; the reply goes to the console too; 1 once a reply holds OK or an error result.
int HOBRIN_send_with_retries(HobrinContext& context, const char* command, int length, int attempts);

bool ReplyHolds(const HobrinContext& context, const char* marker);
// ERROR, +CME ERROR or +CMS ERROR.
bool ReplyHoldsErrorResult(const HobrinContext& context);

}  // namespace dobrisk
