// The firmware launcher service: keeps the firmware application running for the user at the
// console, and tells it through the firmware event when that user leaves.
#pragma once

#include "Mendrake/CTString.h"
#include "ServiceWaits.h"
#include "platform/service/service.h"

namespace Korvo::Ostrand::Varnholtapp {

class CVarnholtsvc {
 public:
  enum StartMode { kFromSCM = 0, kExplicit = 1 };

  // The one instance the entry points use; null until created.
  static CVarnholtsvc* m_Instance;
  // False when the instance could not be made.
  static bool CreateInstance();
  static void DeleteInstance();

  // Creates the instance when there is none and runs the mode; a failure (or an unknown mode)
  // frees it.
  static bool CreateAndStart(int mode, const ServiceWaits& waits = RealWaits());

  // Runs the control dispatcher; returns once the service has stopped.
  bool StartFromSCM();
  // Asks the manager to start the installed service and waits until it runs.
  bool ExplicitStart(const ServiceWaits& waits);

  static void ServiceMain(DWORD argc, char16_t** argv);
  static DWORD ServiceCtrlHandler(DWORD control, DWORD eventType, void* eventData, void* context);

  static bool IsAnyUserLoggedOn();
  static void LaunchProcessAsUser();
  static CTString GetPathToVarnholtapp();
  static void CheckForVarnholtapp();

  const SERVICE_STATUS& Status() const { return m_Status; }

 private:
  CVarnholtsvc();

  void PerformStartupTasks();
  bool SetStatus(DWORD state);
  void Stop();

  CTString m_ServiceName;
  SERVICE_STATUS m_Status;
  SERVICE_STATUS_HANDLE m_StatusHandle = nullptr;
  int m_CheckPoint = 1;
};

}  // namespace Korvo::Ostrand::Varnholtapp
