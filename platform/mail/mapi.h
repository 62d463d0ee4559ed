// Simple MAPI's send-mail call, handed to the desktop's mail client through xdg-email.
//
// The "library" loads when an executable xdg-email is on PATH (else null with last error 126,
// as LoadLibrary fails). MAPISendMail starts xdg-email directly (never through a shell) with the
// subject, the body, each attachment and the recipients as arguments of their own, waits for it
// and answers with the MAPI result codes. xdg-email opens a compose window and returns; what the
// user then does (send or cancel) is not reported back, so a cancelled mail gives 0 too.
#pragma once

#include <cstdint>

#include "platform/types.h"

inline constexpr ULONG MAPI_ORIG = 0;
inline constexpr ULONG MAPI_TO = 1;
inline constexpr ULONG MAPI_CC = 2;
inline constexpr ULONG MAPI_BCC = 3;

inline constexpr ULONG MAPI_LOGON_UI = 0x1;
inline constexpr ULONG MAPI_NEW_SESSION = 0x2;
inline constexpr ULONG MAPI_DIALOG = 0x8;

inline constexpr ULONG SUCCESS_SUCCESS = 0;
inline constexpr ULONG MAPI_USER_ABORT = 1;
inline constexpr ULONG MAPI_E_FAILURE = 2;
inline constexpr ULONG MAPI_E_LOGIN_FAILURE = 3;
inline constexpr ULONG MAPI_E_INSUFFICIENT_MEMORY = 5;
inline constexpr ULONG MAPI_E_ATTACHMENT_NOT_FOUND = 11;
inline constexpr ULONG MAPI_E_ATTACHMENT_OPEN_FAILURE = 12;
inline constexpr ULONG MAPI_E_UNKNOWN_RECIPIENT = 14;
inline constexpr ULONG MAPI_E_INVALID_RECIPS = 25;

// Narrow texts are UTF-8.
struct MapiRecipDesc {
  ULONG ulReserved;
  ULONG ulRecipClass;
  char* lpszName;
  char* lpszAddress;
  ULONG ulEIDSize;
  void* lpEntryID;
};

struct MapiFileDesc {
  ULONG ulReserved;
  ULONG flFlags;
  ULONG nPosition;
  char* lpszPathName;  // a Windows path text
  char* lpszFileName;  // display name, or null
  void* lpFileType;
};

struct MapiMessage {
  ULONG ulReserved;
  char* lpszSubject;
  char* lpszNoteText;
  char* lpszMessageType;
  char* lpszDateReceived;
  char* lpszConversationID;
  ULONG flFlags;
  MapiRecipDesc* lpOriginator;
  ULONG nRecipCount;
  MapiRecipDesc* lpRecips;
  ULONG nFileCount;
  MapiFileDesc* lpFiles;
};

using LHANDLE = std::uintptr_t;
using LPMAPISENDMAIL = ULONG (*)(LHANDLE session, std::uintptr_t uiParam, MapiMessage* message, ULONG flags,
                                 ULONG reserved);

namespace platform::mail {

class MapiLibrary;
using HMAPI = MapiLibrary*;

// Null with last error 126 (ERROR_MOD_NOT_FOUND) when no xdg-email can be run.
HMAPI LoadMapiLibrary();
// MAPISendMail for "MAPISendMail"; null with last error 127 for any other name or 6 for null.
LPMAPISENDMAIL GetMapiProcAddress(HMAPI library, const char* procName);
bool FreeMapiLibrary(HMAPI library);

// Recipients (class MAPI_TO, CC or BCC; the address, else the name, with an "SMTP:" prefix
// dropped) and attachments (each must be a readable file: else MAPI_E_ATTACHMENT_NOT_FOUND
// without starting anything). xdg-email's own failures give MAPI_E_FAILURE, a missing file
// it reports MAPI_E_ATTACHMENT_NOT_FOUND; the owner window and the flags are not used.
ULONG MAPISendMail(LHANDLE session, std::uintptr_t uiParam, MapiMessage* message, ULONG flags, ULONG reserved);

}  // namespace platform::mail
