// Why the last exported call of a thread failed or was refused, as a phrase a front end can
// show after its own message ("the image is for model X, the modem is model Y"). Each exported
// call starts with none; the call's own code tells it where it knows the reason.
#pragma once

#include <string>

namespace Korvo::Ostrand::Interfaces::Varnholt {

// The reason (UTF-8) of the calling thread's current exported call; the first one told stands.
void TellFailureReason(std::string reason);
void ClearFailureReason();
const std::string& FailureReason();

}  // namespace Korvo::Ostrand::Interfaces::Varnholt
