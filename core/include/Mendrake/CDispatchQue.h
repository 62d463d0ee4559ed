// A message queue between producers on any thread and one consumer thread, over a message pool.
//
// Producers take a message (GetObjectW), fill it and post it (PostEvent); the consumer waits
// (WaitEvent) or looks (GetEvent) and is handed each posted message once, oldest taken first,
// then gives it back (ReleaseObj). Results leave through SendEvent to a window (its message,
// WPARAM 0, LPARAM the message pointer) or to a callback.
//
// Every path that does not hand a message on gives it back to the pool cleared, so a failed
// post or delivery never leaks a message.
#pragma once

#include <atomic>

#include "Mendrake/CObjCache.h"
#include "Mendrake/DispatchObj.h"
#include "Mendrake/Mendrake_export.h"
#include "platform/types.h"
#include "platform/ui/window.h"

class MENDRAKE_EXPORT CDispatchQue : public CObjCache<DispatchObj> {
 public:
  using Callback = void (*)(void*);

  // WaitEvent results.
  static constexpr int kWaitFailed = 0;  // also: woken without a posted message
  static constexpr int kWaitTaken = 1;
  static constexpr int kWaitStopped = 2;
  static constexpr int kWaitTimedOut = 3;

  CDispatchQue();
  ~CDispatchQue() override;

  DispatchObj* GetObjectW();
  // Makes a taken message visible to the consumer and wakes it. False when the message is not
  // taken from this queue, or when the consumer cannot be woken: the message is then back in
  // the pool, cleared (unless the consumer has already been handed it, which counts as posted).
  bool PostEvent(DispatchObj* obj);
  // Does not wait while a posted message is pending. Otherwise waits for a post, for `stop`
  // (when not null) or for the time-out. *out is null unless the result is kWaitTaken.
  int WaitEvent(DispatchObj** out, HANDLE stop, DWORD milliseconds);
  // The oldest posted message without waiting, or null and false.
  bool GetEvent(DispatchObj** out);
  // To the window when one is set with a non-zero message (sent, the procedure has run on
  // return, or posted): true, and the receiver gives the message back with ReleaseObj. A failed
  // window delivery gives it back here and returns false. Otherwise the callback, when set, gets
  // it for the duration of the call; then it goes back to the pool and the result is false.
  bool SendEvent(DispatchObj* obj, bool synchronous);
  // Clears the message and gives it back to the pool; false when it was not in use.
  bool ReleaseObj(DispatchObj* obj);

  void SetWndEvent(HWND window, int message);
  HWND GetWinHandle() const;
  void SetCallback(Callback callback);

 protected:
  // Manual-reset; reset only by the consumer after it has looked at the queue, so a post
  // between its look and its reset is found by the next WaitEvent without waiting.
  HANDLE m_hWakeEvent;

 private:
  std::atomic<HWND> m_hWnd;
  std::atomic<UINT> m_uMessage;
  std::atomic<Callback> m_callback;
};
