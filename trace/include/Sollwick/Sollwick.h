// The trace library's exported face: a static class whose calls only queue commands for the
// trace dispatcher, and the device record it fills. Results come back as UI events through the
// IDispatcher that StartDispatch or GetDispatch hands out.
#pragma once

#include "Mendrake/CTString.h"
#include "Mendrake/IDispatcher.h"
#include "Sollwick/Sollwick_export.h"
#include "platform/types.h"

class CCmdQue;

// The current device as the trace library sees it. Distinct from the firmware library's record
// of the same name: the six texts, then the trace format.
struct SOLLWICK_EXPORT DEVICE_INFORMATION {
  DEVICE_INFORMATION();
  DEVICE_INFORMATION(const DEVICE_INFORMATION& other);
  DEVICE_INFORMATION(DEVICE_INFORMATION&& other);
  DEVICE_INFORMATION& operator=(const DEVICE_INFORMATION& other);
  DEVICE_INFORMATION& operator=(DEVICE_INFORMATION&& other);
  ~DEVICE_INFORMATION();

  CTString m_Model;
  CTString m_FirmwareInfo;
  CTString m_DeviceId;  // the IMEI
  CTString m_ProviderName;
  CTString m_ProviderCountry;
  CTString m_ProviderId;
  // Non-zero: the modem delivers the MBIM trace format and trace files end in "kvtr";
  // zero: they end in "bin".
  int m_TraceFormat;
};

class SOLLWICK_EXPORT Sollwick {
 public:
  virtual ~Sollwick();

  // Creates the trace dispatcher once and binds the process's command queue to it, on every call.
  static IDispatcher* StartDispatch();
  // The trace dispatcher, created on first use; the command queue is left as it is.
  static IDispatcher* GetDispatch();
  // Releases the command queue, then deletes the dispatcher.
  static void StopDispatch();

  // Each of these only queues its command for the dispatcher.
  static void DetectDevice();
  static void GetDeviceInfo();
  // `path` (UTF-8) names the trace file; null: a new file in the configured trace folder.
  static void StartTrace(const char* path);
  static void StopTrace();
  static void SetTraceLevel(int level);
  static void ChangeTraceLocation(char16_t* folder);
  // `file` (UTF-8) is mailed alone; null: the trace files.
  static void EmailTraceLogs(const char* file);

  static bool LoadDeviceMgr();
  static bool GetDeviceInformation(DEVICE_INFORMATION* info);
  // Deletes the old trace files of the configured trace folder, once per process.
  static void CleanupLogger();

  // True when another tracer holds the one-tracer mutex (or it could not be made); `close`
  // gives the handle up again at once.
  static bool IsTraceRunning(bool close);
  static void SetTraceRunning();
  static void CloseTraceRunning();

  static HANDLE m_hTraceRunningHandle;

 protected:
  static CCmdQue* GetCmdQue();
  static void ReleaseCmdQue();
};
