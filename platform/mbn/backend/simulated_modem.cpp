/*
 * Builds the simulated modem from its scenario, keeps the one instance shared by the process and
 * remembers flashed firmware between instances. FromRoot loads scenario.json, lays the firmware
 * texts of flashed.json over it and passes the result to Create, which starts the core.
 * ResetFromDownloadMode updates flashed.json, so a modem built later from the root reports the new
 * firmware. InstalledModem builds an instance on demand unless InstallModem has supplied one, both
 * under the same mutex.
 */
#include "platform/mbn/backend/simulated_modem.h"

#include <mutex>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/fs/input_file.h"
#include "platform/fs/parent_folder.h"
#include "platform/fs/temporary_files.h"
#include "platform/fs/paths.h"
#include "platform/mbn/backend/modem_core.h"
#include "platform/os/version.h"
#include "platform/text/codec.h"

namespace mbn {

std::shared_ptr<SimulatedModem> SimulatedModem::Create(scenario::Scenario scenario, std::filesystem::path journalFile,
                                                       bool deviceServices) {
  auto core = std::make_shared<backend::ModemCore>(std::move(scenario), std::move(journalFile), deviceServices);
  core->Start();
  return std::shared_ptr<SimulatedModem>(new SimulatedModem(std::move(core)));
}

std::filesystem::path ModemFolder() { return platform::fs::RootFolder() / "dev" / "mbn"; }
std::filesystem::path DownloadPortFile() { return platform::fs::RootFolder() / "dev" / "USB1"; }
std::filesystem::path FlashedFirmwareFile() { return ModemFolder() / "flashed.json"; }

namespace {

// Interface id -> firmware text, both UTF-8; empty when the file is missing or unreadable (the
// modem then reports its scenario's firmware, as a modem never flashed does).
nlohmann::json ReadFlashedFirmware() {
  std::string text;
  if (platform::fs::ReadInputFile(FlashedFirmwareFile(), text) != 0) return nlohmann::json::object();
  // With exceptions turned off, malformed text gives a discarded value, which is not an object and
  // so ends up as the empty one.
  nlohmann::json flashed = nlohmann::json::parse(text, nullptr, false);
  return flashed.is_object() ? flashed : nlohmann::json::object();
}

// Through a temporary file of its own and a rename, so a reader never sees half of it and two
// writers never write into one temporary.
void WriteFlashedFirmware(const nlohmann::json& flashed) {
  const auto file = FlashedFirmwareFile();
  std::error_code ignored;
  std::filesystem::create_directories(file.parent_path(), ignored);
  const platform::fs::ParentFolder folder = platform::fs::OpenParentFolder(file);
  if (folder.fd) platform::fs::ReplaceFileAt(folder.fd.get(), folder.name, flashed.dump(2) + "\n", {.mode = 0644});
}

}  // namespace

std::shared_ptr<SimulatedModem> SimulatedModem::FromRoot() {
  const auto folder = ModemFolder();
  const auto file = folder / "scenario.json";
  scenario::Scenario scenario;
  std::error_code absent;
  // Without a scenario file the default Scenario is used.
  if (std::filesystem::exists(file, absent)) scenario = scenario::LoadScenarioFile(file);
  const nlohmann::json flashed = ReadFlashedFirmware();
  for (auto& interface : scenario.interfaces) {
    const auto entry = flashed.find(platform::text::Utf16ToUtf8(interface.id));
    // Interfaces with no entry, or with one that is not a string, keep the scenario's firmware.
    if (entry != flashed.end() && entry->is_string()) {
      interface.caps.firmwareInfo = platform::text::Utf8ToUtf16(entry->get<std::string>());
    }
  }
  return Create(std::move(scenario), folder / "journal.log", DeviceServicesSupportedByOs());
}

bool SimulatedModem::ResetFromDownloadMode(const std::u16string& flashedFirmwareInfo) {
  // The core is reset first, because it returns the ids to record. An empty list means nothing was
  // reset; an empty firmware text counts as success but leaves the file alone.
  const std::vector<std::u16string> reset = core_->ResetFromDownloadMode(flashedFirmwareInfo);
  if (reset.empty()) return false;
  if (flashedFirmwareInfo.empty()) return true;
  // Read again before writing so that entries of interfaces not reset now are kept.
  nlohmann::json flashed = ReadFlashedFirmware();
  for (const auto& id : reset) flashed[platform::text::Utf16ToUtf8(id)] = platform::text::Utf16ToUtf8(flashedFirmwareInfo);
  WriteFlashedFirmware(flashed);
  return true;
}

// Shut down explicitly, since API objects still held by clients share the core and can keep it
// alive.
SimulatedModem::~SimulatedModem() { core_->Shutdown(); }

const std::filesystem::path& SimulatedModem::journalFile() const { return core_->journalFile(); }

bool SimulatedModem::deviceServicesSupported() const { return core_->deviceServicesSupported(); }

bool DeviceServicesSupportedByOs() {
  OSVERSIONINFO info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (!platform::os::GetVersionEx(&info)) return true;  // the default system is above 6.1
  // True from 6.2 upwards: 6.1 gives false, 6.2 and 10.0 give true.
  return info.dwMajorVersion > 6 || (info.dwMajorVersion == 6 && info.dwMinorVersion > 1);
}

namespace {

std::mutex gInstalledMutex;
// Returns a reference to the slot itself, so callers must hold gInstalledMutex while they use it.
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
  // Built under the lock, so two first callers get the same modem. After InstallModem with null,
  // the next call builds a new one.
  if (Installed() == nullptr) Installed() = SimulatedModem::FromRoot();
  return Installed();
}

}  // namespace mbn
