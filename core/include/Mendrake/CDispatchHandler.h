// The main loop of a library's dispatcher: a worker thread that takes commands from the
// command queue in order and runs each through the subclass's ProcessCmd, and a UI queue
// through which results leave for the front end's window or callback.
//
// The worker calls virtual functions of the subclass, so it may only run while the whole
// object exists: a subclass calls Start() as the last step of its constructor and
// StopAndDrain() as the first step of its destructor. StopAndDrain runs every command posted
// before it, then ends the worker. A dispatcher whose subclass did not stop it is stopped
// by this class's destructor, which then drops the pending commands instead of running
// them (the subclass is gone by then).
#pragma once

#include <atomic>

#include "Mendrake/CDispatchQue.h"
#include "Mendrake/CThread.h"
#include "Mendrake/DispatchObj.h"
#include "Mendrake/DispatchVocabulary.h"
#include "Mendrake/IDispatcher.h"
#include "Mendrake/Mendrake_export.h"

class MENDRAKE_EXPORT CDispatchHandler : public IDispatcher, public CThread {
 public:
  ~CDispatchHandler() override;

  void GuiCallbackInfo(HWND window, int message) override;
  void SetCallbackFunc(Callback callback) override;
  bool ReleaseUIDispatchObj(DispatchObj* obj) override;
  bool SendUIDispatchEvent(DispatchObj* obj, bool synchronous) override;

  // Executes one command and finally hands it back with ReleaseCmdDispatchObj; a code it
  // does not handle is logged as "Not a valid Event Id - %d".
  virtual void ProcessCmd(DispatchObj* obj) = 0;
  // Sends the device-information UI event.
  virtual void GetDeviceInfo() = 0;
  virtual void StartTrace(DispatchObj* obj) = 0;
  virtual void StopTrace(DispatchObj* obj) = 0;

  HWND GetWinHandle() const;
  DispatchObj* GetUIDispatchObject();
  DispatchObj* GetCmdDispatchObject();
  // Makes a filled command visible to the worker; false (the command back in the pool) when
  // it could not be posted.
  bool PostCmdDispatchEvent(DispatchObj* obj);
  bool ReleaseCmdDispatchObj(DispatchObj* obj);
  // Queues command 200 with the event (key 0) and the error (key 6).
  bool ErrorNotify(eDispatchEvent event, int error);

 protected:
  // Builds both queues; the worker does not run until Start().
  explicit CDispatchHandler(DWORD startPauseMs = CThread::kDefaultStartPauseMs);

  // Starts the worker; the call returns after the start pause. False when already started.
  bool Start();
  // Runs every command posted so far, then ends the worker; false when it was not running.
  bool StopAndDrain();

  void Run() override;

 private:
  CDispatchQue m_uiQueue;
  CDispatchQue m_cmdQueue;
  // Set by this class's destructor: the subclass is gone, so commands are dropped, not run.
  std::atomic<bool> m_dropCommands;
};
