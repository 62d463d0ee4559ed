// The arguments that hand a Simple MAPI message to xdg-email: pure, no I/O.
#pragma once

#include <string>
#include <vector>

#include "platform/mail/mapi.h"

namespace platform::mail {

struct XdgEmailCall {
  std::vector<std::string> arguments;  // after the program name
  std::vector<std::string> attachments;  // native paths, as passed
  ULONG error = SUCCESS_SUCCESS;  // not SUCCESS_SUCCESS: nothing is to be started
};

// Each text is an argument of its own behind its option, so no text can become an option or a
// mailto: URI of its own. Empty texts are left out (xdg-email refuses an empty option value).
XdgEmailCall BuildXdgEmailCall(const MapiMessage& message);

// The MAPI result for xdg-email's exit status.
ULONG MapiResultOfExitStatus(int status);

}  // namespace platform::mail
