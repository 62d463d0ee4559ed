/*
 * Turns a MAPI message into xdg-email's argument list, and its exit status back into a MAPI
 * result. Recipients, subject, body and attachments are added in that order. The first unusable
 * recipient or attachment ends the work with error set, and the arguments gathered so far stay in
 * the result, so check error before using them.
 */
#include "platform/mail/xdg_email_arguments.h"

#include <string_view>

#include "platform/fs/paths.h"
#include "platform/text/ascii_case.h"

namespace platform::mail {
namespace {

std::string_view Text(const char* text) { return text != nullptr ? std::string_view(text) : std::string_view(); }

// The name stands in for a missing address. "smtp:ann" gives "ann"; a bare "SMTP:" gives an empty
// text, which the caller refuses.
std::string RecipientAddress(const MapiRecipDesc& recipient) {
  std::string_view address = Text(recipient.lpszAddress);
  if (address.empty()) address = Text(recipient.lpszName);
  constexpr std::string_view kSmtp = "SMTP:";
  if (text::CompareNoCaseAscii(address.substr(0, kSmtp.size()), kSmtp) == 0) address.remove_prefix(kSmtp.size());
  return std::string(address);
}

// Null for a class other than these three, which fails the whole message.
const char* RecipientOption(ULONG recipientClass) {
  switch (recipientClass) {
    case MAPI_TO:
      return "--to";
    case MAPI_CC:
      return "--cc";
    case MAPI_BCC:
      return "--bcc";
    default:
      return nullptr;
  }
}

}  // namespace

XdgEmailCall BuildXdgEmailCall(const MapiMessage& message) {
  XdgEmailCall call;
  call.arguments.push_back("--utf8");  // our texts are UTF-8 already
  for (ULONG i = 0; i < message.nRecipCount; ++i) {
    const MapiRecipDesc& recipient = message.lpRecips[i];
    const char* option = RecipientOption(recipient.ulRecipClass);
    const std::string address = RecipientAddress(recipient);
    if (option == nullptr || address.empty()) {
      call.error = MAPI_E_UNKNOWN_RECIPIENT;
      return call;
    }
    call.arguments.insert(call.arguments.end(), {option, address});
  }
  // The test also keeps a null pointer from reaching std::string.
  if (!Text(message.lpszSubject).empty()) call.arguments.insert(call.arguments.end(), {"--subject", message.lpszSubject});
  if (!Text(message.lpszNoteText).empty()) call.arguments.insert(call.arguments.end(), {"--body", message.lpszNoteText});
  for (ULONG i = 0; i < message.nFileCount; ++i) {
    const std::string_view windowsPath = Text(message.lpFiles[i].lpszPathName);
    if (windowsPath.empty()) {
      call.error = MAPI_E_ATTACHMENT_NOT_FOUND;
      return call;
    }
    std::string nativePath = fs::ToNativePath(windowsPath).string();
    // The list copies nativePath, so it may be moved from only afterwards.
    call.arguments.insert(call.arguments.end(), {"--attach", nativePath});
    call.attachments.push_back(std::move(nativePath));
  }
  return call;
}

ULONG MapiResultOfExitStatus(int status) {
  switch (status) {
    case 0:
      return SUCCESS_SUCCESS;
    case 2:  // a file argument does not exist
      return MAPI_E_ATTACHMENT_NOT_FOUND;
    case 5:  // no permission to read a file
      return MAPI_E_ATTACHMENT_OPEN_FAILURE;
    default:
      return MAPI_E_FAILURE;
  }
}

}  // namespace platform::mail
