/*
 * Runs commands one at a time on a worker thread and passes results to the user interface through
 * a second queue. Producers take a command object, fill it and post it; Run waits for it and hands
 * it to ProcessCmd. A subclass should call StopAndDrain before it is destroyed, while its
 * ProcessCmd can still handle what is pending.
 */
#include "Mendrake/CDispatchHandler.h"

#include "MendrakeLog.h"
#include "platform/sync/wait.h"

CDispatchHandler::CDispatchHandler(DWORD startPauseMs) : CThread(startPauseMs), m_dropCommands(false) {}

CDispatchHandler::~CDispatchHandler() {
  if (IsRunning()) {
    MENDRAKE_LOG_ERROR("The dispatcher's worker still ran when its subclass was gone; pending commands dropped");
    // Must be set before StopThread: stopping drains the queue, and the worker would otherwise
    // call ProcessCmd on a subclass that is already gone.
    m_dropCommands = true;
    StopThread();
  }
}

bool CDispatchHandler::Start() { return StartThread(); }

bool CDispatchHandler::StopAndDrain() { return StopThread(); }

void CDispatchHandler::Run() {
  for (;;) {
    DispatchObj* obj = nullptr;
    // A pending command is taken before the stop event is looked at, so a stop drains.
    const int result = m_cmdQueue.WaitEvent(&obj, GetStopEvent(), INFINITE);
    if (result == CDispatchQue::kWaitStopped) {
      return;
    }
    if (result != CDispatchQue::kWaitTaken) {
      // A wake-up that finds nothing to take is no reason to end the thread; it just waits again.
      continue;
    }
    if (m_dropCommands.load()) {
      ReleaseCmdDispatchObj(obj);
    } else {
      // ProcessCmd takes over the object, since Run does not release it afterwards.
      ProcessCmd(obj);
    }
  }
}

void CDispatchHandler::GuiCallbackInfo(HWND window, int message) { m_uiQueue.SetWndEvent(window, message); }

void CDispatchHandler::SetCallbackFunc(Callback callback) { m_uiQueue.SetCallback(callback); }

bool CDispatchHandler::ReleaseUIDispatchObj(DispatchObj* obj) { return m_uiQueue.ReleaseObj(obj); }

bool CDispatchHandler::SendUIDispatchEvent(DispatchObj* obj, bool synchronous) {
  return m_uiQueue.SendEvent(obj, synchronous);
}

HWND CDispatchHandler::GetWinHandle() const { return m_uiQueue.GetWinHandle(); }

DispatchObj* CDispatchHandler::GetUIDispatchObject() { return m_uiQueue.GetObjectW(); }

DispatchObj* CDispatchHandler::GetCmdDispatchObject() { return m_cmdQueue.GetObjectW(); }

bool CDispatchHandler::PostCmdDispatchEvent(DispatchObj* obj) { return m_cmdQueue.PostEvent(obj); }

bool CDispatchHandler::ReleaseCmdDispatchObj(DispatchObj* obj) { return m_cmdQueue.ReleaseObj(obj); }

// The error travels through the command queue, so it reaches ProcessCmd on the worker in turn with
// other commands, not the window directly.
bool CDispatchHandler::ErrorNotify(eDispatchEvent event, int error) {
  DispatchObj* obj = GetCmdDispatchObject();
  if (obj == nullptr) {
    return false;
  }
  obj->SetCode(cmdNotify);
  obj->SetParam(prmEvent, static_cast<int>(event));
  obj->SetParam(prmResult, error);
  return PostCmdDispatchEvent(obj);
}
