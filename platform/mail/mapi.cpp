/*
 * Presents xdg-email behind the load, look up, call and free steps of a MAPI library. Loading only
 * proves that the program can be found; the send builds the arguments, checks the attachments,
 * searches again and waits for the exit status. No state passes from the handle to the send.
 */
#include "platform/mail/mapi.h"

#include <unistd.h>

#include <cstring>

#include "platform/error/last_error.h"
#include "platform/mail/mail_client.h"
#include "platform/mail/xdg_email_arguments.h"

namespace platform::mail {

// Empty, because the handle only has to be a distinct non-null pointer that can be deleted.
class MapiLibrary {};

namespace {

constexpr DWORD kModNotFound = 126;
constexpr DWORD kProcNotFound = 127;
constexpr DWORD kInvalidHandle = 6;

}  // namespace

HMAPI LoadMapiLibrary() {
  if (!FindXdgEmail()) {
    error::SetLastError(kModNotFound);
    return nullptr;
  }
  return new MapiLibrary();
}

LPMAPISENDMAIL GetMapiProcAddress(HMAPI library, const char* procName) {
  if (library == nullptr) {
    error::SetLastError(kInvalidHandle);
    return nullptr;
  }
  if (procName == nullptr || std::strcmp(procName, "MAPISendMail") != 0) {
    error::SetLastError(kProcNotFound);
    return nullptr;
  }
  // Points at a function of this program, so it stays callable after FreeMapiLibrary.
  return &MAPISendMail;
}

bool FreeMapiLibrary(HMAPI library) {
  if (library == nullptr) {
    error::SetLastError(kInvalidHandle);
    return false;
  }
  delete library;
  return true;
}

ULONG MAPISendMail(LHANDLE /*session*/, std::uintptr_t /*uiParam*/, MapiMessage* message, ULONG /*flags*/,
                   ULONG /*reserved*/) {
  if (message == nullptr) return MAPI_E_FAILURE;
  const XdgEmailCall call = BuildXdgEmailCall(*message);
  if (call.error != SUCCESS_SUCCESS) return call.error;
  for (const std::string& attachment : call.attachments) {
    if (access(attachment.c_str(), R_OK) != 0) return MAPI_E_ATTACHMENT_NOT_FOUND;
  }
  const std::optional<std::string> program = FindXdgEmail();
  if (!program) return MAPI_E_FAILURE;
  const std::optional<int> status = RunAndWait(*program, call.arguments);
  // No status means the program did not start or did not exit normally, for instance when a signal
  // killed it.
  return status ? MapiResultOfExitStatus(*status) : MAPI_E_FAILURE;
}

}  // namespace platform::mail
