// The program around the verbs: the configuration, one instance at a time, one verb.
#include <exception>
#include <string>

#include "CCommandProcessor.h"
#include "Mendrake/Parvell.h"
#include "platform/error/last_error.h"
#include "platform/ipc/named_objects.h"
#include "platform/kernel_object.h"

namespace Korvo::Ostrand::Varnholtapp {
namespace {

constexpr const char16_t* kSingleInstanceMutex = u"DCD09742-44A6-5115-23AA-8FAC9BC3F7EB";

// Only one instance runs, and -m and -s clear the custom database folder they set: a folder
// still configured now was left by an instance killed during one of them, and would have every
// later verb use it (and -a refuse every package).
void ClearCustomDatabaseLeftByAKilledRun() {
  const char16_t* folder = Parvell::GetCustomFirmwareDatabase();
  if (folder == nullptr || folder[0] == u'\0') return;
  Parvell::OutputDebug(Parvell::kLevelError, "Mendrake.dll", "wmain", __FILE__, __LINE__,
                       "The custom firmware database %s was left configured; it is cleared",
                       static_cast<std::string>(CTString(folder)).c_str());
  Parvell::SetCustomFirmwareDatabase(nullptr);
}

}  // namespace

int RunVarnholtcmd(std::vector<CTString> arguments, ConsoleIo io) {
  if (!Parvell::LoadConfig(nullptr)) {
    Parvell::OutputDebug(Parvell::kLevelError, "Mendrake.dll", "wmain", __FILE__, __LINE__,
                         "Parvell::LoadConfig() failed");
    return -1;
  }
  HANDLE instanceMutex = nullptr;
  if (Parvell::IsApplicationRunning(CTString(kSingleInstanceMutex), &instanceMutex)) {
    const CTString programName(Parvell::GetResourceString(100));
    if (instanceMutex == nullptr) {
      // No mutex at all is not another instance: say what stands in the way.
      io.out << static_cast<std::string>(CTString(programName)) << " cannot check for another instance: "
             << platform::ipc::NamedObjectFailure(platform::error::GetLastError()) << "\n\n"
             << static_cast<std::string>(CTString(Parvell::GetResourceString(248))) << '\n';
      return -1;
    }
    platform::CloseHandle(instanceMutex);
    for (int id : {200, 247}) {
      CTString text;
      text.Format(Parvell::GetResourceString(id), static_cast<const char16_t*>(programName));
      io.out << static_cast<std::string>(text) << '\n';
    }
    io.out << '\n' << static_cast<std::string>(CTString(Parvell::GetResourceString(248))) << '\n';
    return -1;
  }
  ClearCustomDatabaseLeftByAKilledRun();
  int code = 0;
  try {
    CCommandProcessor processor(std::move(arguments), io);
    code = processor.Run();
  } catch (const std::exception& caught) {
    // Whatever a verb left half done, the instance lock is given back below and the process
    // ends with a failure code, not with an abort.
    Parvell::OutputDebug(Parvell::kLevelError, "Mendrake.dll", "wmain", __FILE__, __LINE__,
                         "Varnholtcmd stopped on an exception: %s", caught.what());
    io.out << static_cast<std::string>(CTString(Parvell::GetResourceString(248))) << '\n';
    code = 1;
  }
  // Every verb unloads the engine on each of its roads; this one also ends what a verb that
  // stopped on an exception left loaded, before the process exits.
  Interfaces::Varnholt::UnloadVarnholt();
  if (instanceMutex != nullptr) {
    platform::CloseHandle(instanceMutex);
  }
  return code;
}

}  // namespace Korvo::Ostrand::Varnholtapp
