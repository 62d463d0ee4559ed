// Simple MAPI's send-mail call, loaded at run time: one message with its recipients,
// attachments, subject and body, handed to the user's mail client.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "Mendrake/CTString.h"
#include "platform/mail/mapi.h"
#include "platform/ui/window.h"

class CMapi {
 public:
  // m_eError values.
  static constexpr int kLibraryNotLoaded = 1;
  static constexpr int kSendMailMissing = 2;
  static constexpr int kEmptyRecipient = 3;
  static constexpr int CMAPI_FAILATTACH = 5;
  static constexpr int CMAPI_FAILSEND = 6;

  // The flags of every send: logon UI, a new session, the client's own dialog.
  static constexpr ULONG kSendFlags = MAPI_LOGON_UI | MAPI_NEW_SESSION | MAPI_DIALOG;

  CMapi();
  CMapi(const CMapi&) = delete;
  CMapi& operator=(const CMapi&) = delete;
  virtual ~CMapi();

  bool SendTo(const CTString& address);
  bool Attach(const CTString& path, const CTString& displayName);
  void SetSubject(const CTString& subject) { m_subject = static_cast<std::string>(CTString(subject)); }
  void SetBody(const CTString& body) { m_body = static_cast<std::string>(CTString(body)); }
  // Hands the message to the mail client; true when the client took it (or the user cancelled).
  bool Send(HWND window);
  // The message as Send hands it over: body blanks and attachment positions set.
  MapiMessage& PrepareMessage();

  int GetError() const { return m_eError; }
  // True once a MAPI library with its send-mail call was loaded.
  static bool m_bMailAvail;

 private:
  void EmptyMessage();
  // Keeps a text alive for the message's pointers.
  char* Keep(std::string text);

  LPMAPISENDMAIL m_lpfnSendMail = nullptr;
  bool m_bMessageEmpty = true;
  MapiMessage m_message{};
  MapiRecipDesc m_originator{};
  int m_eError = 0;
  std::string m_body;
  std::string m_subject;
  std::string m_originatorName;
  std::vector<MapiRecipDesc> m_recipients;
  std::vector<MapiFileDesc> m_attachments;
  std::deque<std::string> m_texts;
};
