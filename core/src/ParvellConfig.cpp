/*
 * Puts the configuration store behind static calls: each call asks CConfigParser for its instance
 * and passes the request on. Most answers are handed back as the store gives them, but the
 * resource text and the trace folder are worked out anew in per-thread buffers. LoadConfig fills
 * the store, and CloseConfig deletes the instance.
 */
#include <string>

#include "Mendrake/CConfigParser.h"
#include "Mendrake/Parvell.h"
#include "ShellFolders.h"

namespace {

// The texts handed out by the calls below: one per thread, overwritten by that thread's next call.
thread_local std::u16string t_resourceText;
thread_local std::u16string t_traceDir;

// There is no closing percent sign in the token, so whatever follows it in the setting, such a
// sign included, stays in the result.
constexpr std::u16string_view kUserLocalDataToken = u"%USERLOCALDATA";

CConfigParser& Store() { return *CConfigParser::GetInstance(); }

}  // namespace

bool Parvell::LoadConfig(const char16_t* folder) {
  // Comes before the load so that lines logged while loading are written even if logging had been
  // turned off. It also replaces a level set earlier.
  TurnLoggingOn();
  return Store().LoadConfig(folder);
}

void Parvell::CloseConfig() { CConfigParser::DeleteInstance(); }

bool Parvell::IsConfigLoaded() { return Store().IsLoaded(); }

const char16_t* Parvell::GetResourceString(int id) {
  // The dollar signs are replaced in this thread's own text, not in the store's: "Signal$lost" is
  // handed out as "Signal lost".
  t_resourceText = Store().GetResourceText(id);
  for (char16_t& unit : t_resourceText) {
    if (unit == u'$') {
      unit = u' ';
    }
  }
  return t_resourceText.c_str();
}

const char16_t* Parvell::GetEmailAddr() { return Store().GetEmailTo().c_str(); }

const char16_t* Parvell::GetEmailSubject() { return Store().GetEmailSubject().c_str(); }

const char16_t* Parvell::GetTraceDir() {
  const std::u16string& value = Store().GetTraceDirValue();
  const std::size_t token = value.find(kUserLocalDataToken);
  if (token == std::u16string::npos) {
    t_traceDir = value;
    return t_traceDir.c_str();
  }
  // Everything up to the token, the token included, becomes the per-user data folder.
  const std::u16string rest = value.substr(token + kUserLocalDataToken.size());
  std::u16string local;
  // With a data folder D, the value "abc%USERLOCALDATA\Logs" gives "D\Logs": "abc" is dropped too.
  // If the folder cannot be read, the remainder "\Logs" is returned alone.
  t_traceDir = shell_folders::Read(true, &local) ? local + rest : rest;
  return t_traceDir.c_str();
}

int Parvell::GetTraceLevel() { return Store().GetTraceLevel(); }

CTString Parvell::GetTraceCommand() { return CTString(Store().GetTraceCommand()); }

bool Parvell::IsTraceLevelEnabled() { return Store().IsTraceLevelEnabled(); }

bool Parvell::IsTraceSplitEnabled() { return Store().IsTraceSplitEnabled(); }

const char16_t* Parvell::GetCustomFirmwareDatabase() { return Store().GetCustomFirmwareDatabase().c_str(); }

DWORD Parvell::GetTraceAppLogSizeLimit() { return Store().GetTraceAppLogSizeLimit(); }

const char16_t* Parvell::GetResourceFileName() { return Store().GetResourceFileName().c_str(); }

int Parvell::GetSupportDeviceCount() { return Store().GetSupportDeviceCount(); }

CSupportDevice* Parvell::GetSupportedDevice(int index) { return Store().GetSupportedDevice(index); }

bool Parvell::IsSilentAutoFwUpdate() { return Store().IsSilentAutoFwUpdate(); }

bool Parvell::IsPromptForSilentAutoFwUpdateFail() { return Store().IsPromptForSilentAutoFwUpdateFail(); }

bool Parvell::IsFirmwareSysTrayEnable() { return Store().IsFirmwareSysTrayEnable(); }

bool Parvell::IsModuleCompatibilityEnforced() { return Store().IsModuleCompatibilityEnforced(); }

bool Parvell::IsbUpdateFirmwareOnAdd() { return Store().IsUpdateFirmwareOnAdd(); }

int Parvell::BootupTimerValue() { return Store().GetBootTimer(); }

bool Parvell::SetTraceLevel(int level, bool save) { return Store().SetTraceLevel(level, save); }

bool Parvell::SetTraceDir(const char16_t* folder, bool save) { return Store().SetTraceDir(folder, save); }

bool Parvell::SetCustomFirmwareDatabase(const char16_t* path) { return Store().SetCustomFirmwareDatabase(path); }
