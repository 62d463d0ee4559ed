// The trace dispatcher: runs the trace library's commands one at a time on its worker thread
// and answers with UI events. One per process, from the first StartDispatch or GetDispatch to
// StopDispatch.
#pragma once

#include "Mendrake/CDispatchHandler.h"

class CTraceLogger;

class CTraceDispatch : public CDispatchHandler {
 public:
  static CTraceDispatch* GetInstance();
  // Null while there is none.
  static CTraceDispatch* Existing();
  // Runs the commands queued so far, ends a running trace and deletes the dispatcher.
  static void DeleteInstance();

  void ProcessCmd(DispatchObj* obj) override;
  void GetDeviceInfo() override;
  void StartTrace(DispatchObj* obj) override;
  void StopTrace(DispatchObj* obj) override;
  virtual void DetectDevice();
  virtual void OnNotify(DispatchObj* obj);
  virtual void EmailTraceLogs(DispatchObj* obj);
  virtual void StopEmail(DispatchObj* obj);
  virtual void OnError(DispatchObj* obj);

 private:
  CTraceDispatch();
  ~CTraceDispatch() override;

  // Ends the running trace, if any, and reports `reason` with uiTraceStopped.
  void StopTraceWithReason(int reason);
  void SendResult(int uiEvent, int result);

  CTraceLogger* m_pTraceLogger = nullptr;
  bool m_bTraceStarted = false;
};
