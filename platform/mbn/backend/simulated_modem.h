// The simulated modem behind the Mobile Broadband API, as a whole: made from a scenario,
// journalling into a file, delivering its events until it is destroyed.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/mbn/scenario/scenario.h"

namespace mbn {

namespace backend {
class ModemCore;
}

class SimulatedModem {
 public:
  // The scenario's clock (arrivals, removals) starts here. deviceServices: whether the
  // device-services manager exists (Windows above 6.1).
  static std::shared_ptr<SimulatedModem> Create(scenario::Scenario scenario, std::filesystem::path journalFile,
                                                bool deviceServices);
  // From the stand-in root: <root>/dev/mbn/scenario.json (no interfaces when it is missing),
  // journal <root>/dev/mbn/journal.log, device services as the Windows version says.
  static std::shared_ptr<SimulatedModem> FromRoot();

  ~SimulatedModem();  // no event is delivered after this returns
  SimulatedModem(const SimulatedModem&) = delete;
  SimulatedModem& operator=(const SimulatedModem&) = delete;

  const std::filesystem::path& journalFile() const;
  bool deviceServicesSupported() const;

  // The download library's target reset: the interfaces in download mode take the flashed
  // firmware text (kept in the root for modems made later; empty: nothing was flashed) and come
  // back with it. False when no
  // interface was in download mode.
  bool ResetFromDownloadMode(const std::u16string& flashedFirmwareInfo);

  const std::shared_ptr<backend::ModemCore>& core() const { return core_; }

 private:
  explicit SimulatedModem(std::shared_ptr<backend::ModemCore> core) : core_(std::move(core)) {}
  std::shared_ptr<backend::ModemCore> core_;
};

// The folder of the scenario and the journal under the stand-in root.
std::filesystem::path ModemFolder();
// The port "\\.\USB1" the modem offers in its download mode: <root>/dev/USB1.
std::filesystem::path DownloadPortFile();
// Firmware texts flashed by earlier processes, by interface id: <root>/dev/mbn/flashed.json.
std::filesystem::path FlashedFirmwareFile();

// The process's modem, used by the Create* functions without a modem argument. Installing
// replaces it (null: the next use makes one from the root again).
void InstallModem(std::shared_ptr<SimulatedModem> modem);
std::shared_ptr<SimulatedModem> InstalledModem();

// True when the Windows version is above 6.1.
bool DeviceServicesSupportedByOs();

}  // namespace mbn
