/*
 * Passes dispatch objects between threads in one of two ways. PostEvent marks an object as posted
 * and sets a wake event, and a consumer collects it with WaitEvent or GetEvent. SendEvent skips
 * that list and gives the object straight to a window or a callback. Whoever ends up with an
 * object has to release it.
 */
#include "Mendrake/CDispatchQue.h"

#include "platform/error/last_error.h"
#include "platform/kernel_object.h"
#include "platform/sync/wait.h"

CDispatchQue::CDispatchQue()
    : m_hWakeEvent(platform::sync::CreateEvent(true, false)), m_hWnd(nullptr), m_uMessage(0), m_callback(nullptr) {}

CDispatchQue::~CDispatchQue() {
  if (m_hWakeEvent != nullptr) {
    platform::CloseHandle(m_hWakeEvent);
  }
}

DispatchObj* CDispatchQue::GetObjectW() { return GetObj(); }

bool CDispatchQue::PostEvent(DispatchObj* obj) {
  // Marked before the event is set, so a consumer that wakes up finds the object.
  if (!MarkPosted(obj)) {
    return false;
  }
  if (platform::sync::SetEvent(m_hWakeEvent)) {
    return true;
  }
  // Unless a consumer that was not waiting has already taken it, nobody will: take it back.
  return !WithdrawPosted(obj);
}

int CDispatchQue::WaitEvent(DispatchObj** out, HANDLE stop, DWORD milliseconds) {
  if (out != nullptr) {
    *out = nullptr;
  }
  // Looking for posted objects first means a stop is noticed only when none are pending.
  if (!HasPosted()) {
    // The wake event comes first because the wait reports the lowest signalled index: if both are
    // set, the posted object wins over the stop.
    const HANDLE handles[2] = {m_hWakeEvent, stop};
    const DWORD count = stop != nullptr ? 2 : 1;
    const DWORD waited = platform::sync::WaitForMultipleObjects(count, handles, false, milliseconds);
    if (waited == WAIT_OBJECT_0 + 1) {
      return kWaitStopped;
    }
    if (waited == WAIT_TIMEOUT) {
      return kWaitTimedOut;
    }
    if (waited != WAIT_OBJECT_0) {
      return kWaitFailed;
    }
  }
  int result = kWaitFailed;
  // May find nothing, for example after GetEvent took the object and left the wake event set. The
  // result is then kWaitFailed, and the caller can simply wait again.
  DispatchObj* taken = TakeFirstPosted();
  if (taken != nullptr) {
    if (out != nullptr) {
      *out = taken;
    }
    result = kWaitTaken;
  }
  // Objects still pending are not lost by this reset, because the next call checks for them before
  // it waits.
  platform::sync::ResetEvent(m_hWakeEvent);
  return result;
}

bool CDispatchQue::GetEvent(DispatchObj** out) {
  DispatchObj* taken = TakeFirstPosted();
  if (out != nullptr) {
    *out = taken;
  }
  return taken != nullptr;
}

// True means the window received the object and must release it; otherwise it is released here. A
// callback therefore must not keep the pointer, and the result is false even though it ran.
bool CDispatchQue::SendEvent(DispatchObj* obj, bool synchronous) {
  const HWND window = m_hWnd.load();
  const UINT message = m_uMessage.load();
  if (window != nullptr && message != 0) {
    const auto pointer = reinterpret_cast<LPARAM>(obj);
    bool delivered = false;
    if (synchronous) {
      // A procedure may answer 0; only the window's absence is a failed send.
      platform::error::SetLastError(ERROR_SUCCESS);
      platform::ui::SendMessage(window, message, 0, pointer);
      delivered = platform::error::GetLastError() != ERROR_INVALID_WINDOW_HANDLE;
    } else {
      delivered = platform::ui::PostMessage(window, message, 0, pointer);
    }
    if (!delivered) {
      ReleaseObj(obj);
    }
    return delivered;
  }
  if (const Callback callback = m_callback.load(); callback != nullptr) {
    callback(obj);
  }
  ReleaseObj(obj);
  return false;
}

bool CDispatchQue::ReleaseObj(DispatchObj* obj) { return ReleaseCleared(obj); }

// A null window or a zero message turns window delivery off, and SendEvent falls back to the
// callback.
void CDispatchQue::SetWndEvent(HWND window, int message) {
  m_hWnd = window;
  m_uMessage = static_cast<UINT>(message);
}

HWND CDispatchQue::GetWinHandle() const { return m_hWnd.load(); }

void CDispatchQue::SetCallback(Callback callback) { m_callback = callback; }
