/*
 * Copies the exception's message once, then hands it to the status buffer first and the journal
 * second, with the failure code.
 */
#include "boundary.h"

#include <string>

#include "journal.h"
#include "status_text.h"

namespace wexbrand {

void TellCaughtException(const char* entryPoint, int failure, char* status, const char* what) {
  const std::string text = what;
  WriteStatus(status, "Internal error: " + text);
  Journal({entryPoint, "caught: " + text, "=> " + std::to_string(failure)});
}

}  // namespace wexbrand
