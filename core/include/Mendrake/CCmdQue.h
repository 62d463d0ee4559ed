// The process's command producer: front ends, device observers and worker threads queue
// commands here for the bound dispatcher. Each producer takes a message from the dispatcher's
// command pool, fills it and posts it; the result says whether it was queued. Without a bound
// dispatcher nothing is queued (logged, false).
#pragma once

#include "Mendrake/CDispatchHandler.h"
#include "Mendrake/Mendrake_export.h"

class MENDRAKE_EXPORT ICmdQue {
 public:
  virtual bool DetectDevice() = 0;
  virtual bool GetDeviceInfo() = 0;
  virtual bool StartTrace(const char* path) = 0;
  virtual bool StopTrace() = 0;
  virtual bool SetTraceLevel(int level) = 0;
  virtual bool ChangeTraceLocation(char16_t* folder) = 0;
  virtual bool EmailTraceLogs(const char* file) = 0;
  virtual ~ICmdQue() = default;
};

class MENDRAKE_EXPORT CCmdQue : public ICmdQue {
 public:
  static CCmdQue* GetInstance();
  static void ReleaseInstance();
  static CCmdQue* _instance;

  void SetDispatch(CDispatchHandler* dispatcher);

  bool DetectDevice() override;
  bool GetDeviceInfo() override;
  // Key 3 = path, only when not null.
  bool StartTrace(const char* path) override;
  bool StopTrace() override;
  bool SetTraceLevel(int level) override;
  bool ChangeTraceLocation(char16_t* folder) override;
  // Key 3 = file, only when not null.
  bool EmailTraceLogs(const char* file) override;

  bool UpdateFirmware(const char16_t* mcc, const char16_t* mnc, const char16_t* file, bool check, bool force);
  bool AddFirmware(const char16_t* path);
  bool DeleteFirmware(const char16_t* field1, const char16_t* field2, const char16_t* field3, const char16_t* field4,
                      const char16_t* field5, const char16_t* field6, const char16_t* field7);
  bool SetIsUpdateValue(bool value);
  // Command 200: key 0 = event; key 23 = value only when it is not negative.
  bool Notify(int event, int value);
  // Command 200: key 0 = event; key 26 = payload only when not null.
  bool Notify(int event, void* payload);
  // Command 301 with key 6 = error; a negative error queues nothing and gives false.
  bool DispatchError(int error);

 private:
  CCmdQue() = default;
  ~CCmdQue() override = default;

  // A command object of the bound dispatcher with its code set, or null (logged).
  DispatchObj* Take(int code);
  bool Post(DispatchObj* obj);

  CDispatchHandler* m_dispatcher = nullptr;
};
