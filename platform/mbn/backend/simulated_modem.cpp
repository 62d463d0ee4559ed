#include "platform/mbn/backend/simulated_modem.h"

#include <mutex>
#include <utility>

#include "platform/fs/paths.h"
#include "platform/mbn/backend/modem_core.h"
#include "platform/os/version.h"

namespace mbn {

std::shared_ptr<SimulatedModem> SimulatedModem::Create(scenario::Scenario scenario, std::filesystem::path journalFile,
                                                       bool deviceServices) {
  auto core = std::make_shared<backend::ModemCore>(std::move(scenario), std::move(journalFile), deviceServices);
  core->Start();
  return std::shared_ptr<SimulatedModem>(new SimulatedModem(std::move(core)));
}

std::filesystem::path ModemFolder() { return platform::fs::RootFolder() / "dev" / "mbn"; }

std::shared_ptr<SimulatedModem> SimulatedModem::FromRoot() {
  const auto folder = ModemFolder();
  const auto file = folder / "scenario.json";
  scenario::Scenario scenario;
  if (std::filesystem::exists(file)) scenario = scenario::LoadScenarioFile(file);
  return Create(std::move(scenario), folder / "journal.log", DeviceServicesSupportedByOs());
}

SimulatedModem::~SimulatedModem() { core_->Shutdown(); }

const std::filesystem::path& SimulatedModem::journalFile() const { return core_->journalFile(); }

bool SimulatedModem::deviceServicesSupported() const { return core_->deviceServicesSupported(); }

bool DeviceServicesSupportedByOs() {
  OSVERSIONINFO info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (!platform::os::GetVersionEx(&info)) return true;  // the default system is above 6.1
  return info.dwMajorVersion > 6 || (info.dwMajorVersion == 6 && info.dwMinorVersion > 1);
}

namespace {

std::mutex gInstalledMutex;
std::shared_ptr<SimulatedModem>& Installed() {
  static std::shared_ptr<SimulatedModem> modem;
  return modem;
}

}  // namespace

void InstallModem(std::shared_ptr<SimulatedModem> modem) {
  std::shared_ptr<SimulatedModem> previous;
  {
    std::lock_guard lock(gInstalledMutex);
    previous = std::exchange(Installed(), std::move(modem));
  }
  // previous goes here, outside the lock: its shutdown waits for running handlers.
}

std::shared_ptr<SimulatedModem> InstalledModem() {
  std::lock_guard lock(gInstalledMutex);
  if (Installed() == nullptr) Installed() = SimulatedModem::FromRoot();
  return Installed();
}

}  // namespace mbn
