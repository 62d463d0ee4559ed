// Window handles as message queues bound to one thread.
//
// A window belongs to the thread that created it. Posted messages queue up until that thread
// pumps (GetMessage / PeekMessage + DispatchMessage). A sent message runs the window procedure on
// the owning thread and the sender waits for its result; sent to a window of the calling thread,
// it calls the procedure directly. A thread waiting in SendMessage still runs the messages sent to
// its own windows, so two threads sending to each other do not deadlock.
// A window handle is an id, never a pointer: a stale handle is safe to pass and is simply refused.
#pragma once

#include <functional>

#include "platform/types.h"

struct HWND__;
using HWND = HWND__*;

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_APP = 0x8000;

inline constexpr UINT QS_POSTMESSAGE = 0x0008;
inline constexpr UINT QS_SENDMESSAGE = 0x0040;

namespace platform::ui {

using WindowProc = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

// A window owned by the calling thread.
HWND CreateWindow(WindowProc procedure);
// From the owning thread only (else false, 5): the procedure gets WM_DESTROY, pending posted
// messages are dropped, senders waiting on it return 0.
bool DestroyWindow(HWND window);
bool IsWindow(HWND window);

// False with last error 1400 (ERROR_INVALID_WINDOW_HANDLE) once the window is gone.
bool PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The procedure's result; 0 with last error 1400 when the window is gone or goes while waiting.
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Waits for a posted message for any window of the calling thread (running sent messages as
// they come): > 0 for a message, 0 for WM_QUIT.
int GetMessage(MSG* message);
// Like GetMessage without waiting; false when no posted message is queued.
bool PeekMessage(MSG* message, bool remove);
LRESULT DispatchMessage(const MSG* message);
// Queues WM_QUIT for the calling thread; its next GetMessage returns 0.
void PostQuitMessage(int exitCode);

// The calling thread's queue, among the QS_ kinds in `flags`: the high word has the kinds now
// waiting, the low word those added since the last GetQueueStatus, GetMessage or PeekMessage.
// Runs nothing.
DWORD GetQueueStatus(UINT flags);

}  // namespace platform::ui
