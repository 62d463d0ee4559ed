// Installs, removes and stops the firmware launcher service.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "Mendrake/CTString.h"
#include "ServiceWaits.h"
#include "platform/service/service.h"

namespace Korvo::Ostrand::Varnholtapp {

struct InstallerSetup {
  std::function<std::u16string()> modulePath;  // the program registered as the service
  ServiceWaits waits;
  std::FILE* console = stdout;  // where the installer's messages go
};

class CVarnholtserviceInstaller {
 public:
  // The process's installer, made on first use with the real program path, clock and console.
  static CVarnholtserviceInstaller* GetInstance();
  static void DeleteInstance();

  explicit CVarnholtserviceInstaller(InstallerSetup setup);
  ~CVarnholtserviceInstaller();
  CVarnholtserviceInstaller(const CVarnholtserviceInstaller&) = delete;
  CVarnholtserviceInstaller& operator=(const CVarnholtserviceInstaller&) = delete;

  bool Install();
  bool UnInstall();

 private:
  void AddServiceDescription();
  // Stops the running service; false when it would not stop in time.
  bool StopRunningService();
  void CloseHandles();
  void Print(const char* format, const CTString& name);

  InstallerSetup m_Setup;
  CTString m_ServiceName;
  CTString m_DisplayName;
  SC_HANDLE m_SCManager = nullptr;
  SC_HANDLE m_Service = nullptr;
};

}  // namespace Korvo::Ostrand::Varnholtapp
