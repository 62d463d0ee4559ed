#include "boundary.h"

#include <string>

#include "journal.h"
#include "status_text.h"

namespace wexbrand {

int AnswerCaughtException(const char* entryPoint, int failure, char* status, const char* what) noexcept {
  try {
    const std::string text = what != nullptr ? what : "";
    WriteStatus(status, "Internal error: " + text);
    Journal({entryPoint, "caught: " + text, "=> " + std::to_string(failure)});
  } catch (...) {
    // Out of memory while telling about it: the failure value alone has to do.
  }
  return failure;
}

}  // namespace wexbrand
