// A worker thread with a stop event. Subclasses put the work in Run() and end it when the stop
// event is signalled; StopThread and the destructor wait for that without a time limit.
// A thread object is started at most once: stopping it closes its stop event.
// A subclass whose Run() uses its own members stops the thread in its own destructor, since
// those members are gone by the time this class's destructor stops it.
#pragma once

#include <atomic>

#include "Mendrake/Mendrake_export.h"
#include "platform/types.h"

class MENDRAKE_EXPORT CThread {
 public:
  // Pause after starting the thread, so the thread is under way when StartThread returns.
  static constexpr DWORD kDefaultStartPauseMs = 500;

  explicit CThread(DWORD startPauseMs = kDefaultStartPauseMs);
  // Two objects must never own one thread, so a thread object is not copied.
  CThread(const CThread&) = delete;
  CThread& operator=(const CThread&) = delete;
  virtual ~CThread();

  // False when already started or stopped. Otherwise starts Run() on a new thread and pauses; false when
  // no thread could be created.
  bool StartThread();
  // False without a thread; otherwise signals the stop event and waits for Run() to return.
  bool StopThread();
  bool IsRunning() const;
  HANDLE GetThreadHandle() const;

 protected:
  // The default does no work: it clears the running flag and returns.
  virtual void Run();
  // Manual-reset, unsignalled until StopThread; null after it.
  HANDLE GetStopEvent() const;

 private:
  static DWORD ThreadEntry(void* self);

  HANDLE m_hStopEvent;
  HANDLE m_hThread;
  std::atomic<bool> m_isRunning;
  DWORD m_startPauseMs;
};
