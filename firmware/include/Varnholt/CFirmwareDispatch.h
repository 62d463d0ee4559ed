// The firmware library's dispatcher: its worker executes the commands that a front end queues
// through CCmdQue and the device events that the core raises as command 200, and answers with
// UI events. A firmware update runs on CUpdateFirmwareThread; its end comes back as event 106.
#pragma once

#include <deque>

#include "Mendrake/CDispatchHandler.h"
#include "Mendrake/CThread.h"
#include "Varnholt/Varnholt.h"

namespace Korvo::Ostrand::Interfaces::Varnholt {

class CFirmwareDispatch : public CDispatchHandler {
 public:
  // `startPauseMs` is the worker's start pause; tests shorten it.
  explicit CFirmwareDispatch(DWORD startPauseMs = CThread::kDefaultStartPauseMs);
  ~CFirmwareDispatch() override;

  void ProcessCmd(DispatchObj* obj) override;
  void GetDeviceInfo() override;
  void StartTrace(DispatchObj* obj) override;
  void StopTrace(DispatchObj* obj) override;
  virtual void DetectDevice();
  virtual void OnNotify(DispatchObj* obj);
  virtual void UpdateFirmware(DispatchObj* obj);
  virtual void OnUpdateProgress(DispatchObj* obj);
  virtual void AddFirmware(DispatchObj* obj);
  virtual void DeleteFirmware(DispatchObj* obj);

 private:
  // UI 102 with the refilled process-wide list, delivered synchronously.
  void SendFirmwareList();
  // A UI event with one parameter, sent not synchronously.
  void SendUIEvent(int code, int key, const CParmObj& value);
};

// The update thread: one object per process, from the first command 101 until the dispatcher
// has handled that update's event 106.
class CUpdateFirmwareThread : public CThread {
 public:
  static CUpdateFirmwareThread* GetInstance();
  // The object, or null when none exists; does not create it.
  static CUpdateFirmwareThread* Existing();
  // Deletes the object; its destructor waits for a running update to end.
  static void DeleteInstance();

  ~CUpdateFirmwareThread() override;
  void SetParameters(const char16_t* mcc, const char16_t* mnc, const char16_t* imageFile, bool check, bool force);

 protected:
  void Run() override;

 private:
  CUpdateFirmwareThread();

  CTString m_MCC;
  CTString m_MNC;
  CTString m_ImageFile;
  bool m_bCheck = false;
  bool m_bForce = false;
};

// The firmware list that UI event 102 points to; valid until the next list event.
std::deque<FIRMWARE_INFORMATION>& FirmwareListOfUIEvent();

}  // namespace Korvo::Ostrand::Interfaces::Varnholt
