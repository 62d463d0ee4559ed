/*
 * Builds one Simple MAPI message in memory and hands it to the mail client through a function
 * pointer looked up at run time. SendTo and Attach add records whose string pointers lead into
 * texts the object keeps itself, and PrepareMessage ties these records, the subject and the body
 * together just before the call. Send empties the message afterwards, whatever the result, so the
 * next mail starts from nothing. A failure leaves its code in m_eError, which a later success does
 * not reset.
 */
#include "CMapi.h"

#include <new>

#include "SollwickLog.h"

bool CMapi::m_bMailAvail = false;

namespace {

// The process's MAPI library, loaded by the first CMapi and let go with it.
platform::mail::HMAPI g_mapiModule = nullptr;

}  // namespace

CMapi::CMapi() {
  EmptyMessage();
  if (g_mapiModule == nullptr) {
    g_mapiModule = platform::mail::LoadMapiLibrary();
    if (g_mapiModule == nullptr) {
      SOLLWICK_LOG_ERROR("Mapi32.dll failed to load");
      m_eError = kLibraryNotLoaded;
    }
  }
  // When the load failed this lookup is skipped, so m_eError keeps kLibraryNotLoaded and the send
  // pointer stays null.
  if (g_mapiModule != nullptr) {
    m_lpfnSendMail = platform::mail::GetMapiProcAddress(g_mapiModule, "MAPISendMail");
    if (m_lpfnSendMail == nullptr) {
      SOLLWICK_LOG_ERROR("MAPISendMail function failed to load");
      m_eError = kSendMailMissing;
    }
  }
  // Follows this load: a mail client that went away since an earlier mail is not available.
  m_bMailAvail = m_lpfnSendMail != nullptr;
}

CMapi::~CMapi() {
  SOLLWICK_LOG_TRACE("Unloading Mapi32.dll");
  if (g_mapiModule != nullptr) platform::mail::FreeMapiLibrary(g_mapiModule);
  g_mapiModule = nullptr;
}

// The returned pointer must outlive later calls: push_back on a deque leaves its existing strings
// where they are, while a growing vector would move them and leave the message's pointers
// dangling.
char* CMapi::Keep(std::string text) {
  m_texts.push_back(std::move(text));
  return m_texts.back().data();
}

// Recipients and attachments point into m_texts, so they are emptied together. The reset zeroes
// the originator, which is why its class is set again.
void CMapi::EmptyMessage() {
  m_message = MapiMessage{};
  m_originator = MapiRecipDesc{};
  m_originator.ulRecipClass = MAPI_ORIG;
  m_recipients.clear();
  m_attachments.clear();
  m_texts.clear();
  m_body.clear();
  m_subject.clear();
  m_originatorName.clear();
  m_bMessageEmpty = true;
}

bool CMapi::SendTo(const CTString& address) {
  if (address.IsEmpty()) {
    m_eError = kEmptyRecipient;
    SOLLWICK_LOG_ERROR("m_eError[0x%08X]", m_eError);
    return false;
  }
  MapiRecipDesc recipient{};
  recipient.ulRecipClass = MAPI_TO;
  recipient.lpszName = Keep(static_cast<std::string>(CTString(address)));
  m_recipients.push_back(recipient);
  m_bMessageEmpty = false;
  SOLLWICK_LOG_TRACE("nRecipCount[0x%08X]", static_cast<ULONG>(m_recipients.size()));
  return true;
}

bool CMapi::Attach(const CTString& path, const CTString& displayName) {
  try {
    MapiFileDesc file{};
    file.lpszPathName = Keep(static_cast<std::string>(CTString(path)));
    if (!displayName.IsEmpty()) file.lpszFileName = Keep(static_cast<std::string>(CTString(displayName)));
    m_attachments.push_back(file);
  } catch (const std::bad_alloc&) {
    m_eError = CMAPI_FAILATTACH;
    SOLLWICK_LOG_ERROR("CMAPI_FAILATTACH");
    return false;
  }
  m_bMessageEmpty = false;
  SOLLWICK_LOG_TRACE("nFileCount[0x%08X]", static_cast<ULONG>(m_attachments.size()));
  return true;
}

// Pointers are taken last, since adding to the vectors or to the body can move their storage. A
// body of 10 characters with two attachments grows to 12, with positions 10 and 11. Call it once
// per message, as each call appends the blanks again.
MapiMessage& CMapi::PrepareMessage() {
  // Each attachment takes the place of one blank at the end of the body.
  const ULONG bodyLength = static_cast<ULONG>(m_body.size());
  m_body.append(m_attachments.size(), ' ');
  for (std::size_t i = 0; i < m_attachments.size(); ++i) {
    m_attachments[i].nPosition = bodyLength + static_cast<ULONG>(i);
  }
  m_originator.lpszName = m_originatorName.data();
  m_message.lpszNoteText = m_body.data();
  m_message.lpszSubject = m_subject.data();
  m_message.lpOriginator = &m_originator;
  m_message.nRecipCount = static_cast<ULONG>(m_recipients.size());
  m_message.lpRecips = m_recipients.empty() ? nullptr : m_recipients.data();
  m_message.nFileCount = static_cast<ULONG>(m_attachments.size());
  m_message.lpFiles = m_attachments.empty() ? nullptr : m_attachments.data();
  return m_message;
}

bool CMapi::Send(HWND window) {
  MapiMessage& message = PrepareMessage();
  // Starts as a failure, so a missing send function ends in CMAPI_FAILSEND like a refused message.
  ULONG result = MAPI_E_FAILURE;
  if (m_lpfnSendMail == nullptr) {
    SOLLWICK_LOG_ERROR("m_lpfnSendMail == NULL");
  } else {
    result = m_lpfnSendMail(0, reinterpret_cast<std::uintptr_t>(window), &message, kSendFlags, 0);
  }
  SOLLWICK_LOG_TRACE("MAPISendMail() return code %d", static_cast<int>(result));
  EmptyMessage();
  // A cancelled mail or a failed logon counts as handled and sets no error.
  if (result == SUCCESS_SUCCESS || result == MAPI_USER_ABORT || result == MAPI_E_LOGIN_FAILURE) return true;
  m_eError = CMAPI_FAILSEND;
  SOLLWICK_LOG_ERROR("CMAPI_FAILSEND");
  return false;
}
