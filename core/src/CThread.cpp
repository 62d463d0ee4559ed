/*
 * Executes Run() on one thread and ends it through a stop event. StartThread() creates the thread;
 * StopThread() signals the event, waits for the thread and closes both handles. Since the event is
 * not made again, an object cannot be restarted after a stop.
 */
#include "Mendrake/CThread.h"

#include "platform/kernel_object.h"
#include "platform/sync/wait.h"

CThread::CThread(DWORD startPauseMs)
    : m_hStopEvent(platform::sync::CreateEvent(true, false)),
      m_hThread(nullptr),
      m_isRunning(false),
      m_startPauseMs(startPauseMs) {}

CThread::~CThread() {
  if (m_hThread != nullptr) {
    StopThread();
  } else if (m_hStopEvent != nullptr) {
    platform::CloseHandle(m_hStopEvent);
  }
}

bool CThread::StartThread() {
  // Without a stop event (stopped before, or never made) Run() could not be told to end.
  if (m_isRunning || m_hThread != nullptr || m_hStopEvent == nullptr) {
    return false;
  }
  m_hThread = platform::sync::CreateThread(&CThread::ThreadEntry, this, nullptr);
  if (m_startPauseMs > 0) {
    platform::sync::Sleep(m_startPauseMs);
  }
  if (m_hThread == nullptr) {
    return false;
  }
  m_isRunning = true;
  return true;
}

bool CThread::StopThread() {
  if (m_hThread == nullptr) {
    return false;
  }
  platform::sync::SetEvent(m_hStopEvent);
  // The handles are closed after this wait because Run() may still be using the event. The wait
  // has no limit, so Run() must return once signalled, and the thread must not stop itself.
  platform::sync::WaitForSingleObject(m_hThread, INFINITE);
  platform::CloseHandle(m_hStopEvent);
  platform::CloseHandle(m_hThread);
  m_hStopEvent = nullptr;
  m_hThread = nullptr;
  m_isRunning = false;
  return true;
}

bool CThread::IsRunning() const { return m_isRunning; }

HANDLE CThread::GetThreadHandle() const { return m_hThread; }

void CThread::Run() { m_isRunning = false; }

HANDLE CThread::GetStopEvent() const { return m_hStopEvent; }

DWORD CThread::ThreadEntry(void* self) {
  static_cast<CThread*>(self)->Run();
  return 0;
}
