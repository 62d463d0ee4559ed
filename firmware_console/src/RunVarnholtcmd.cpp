// The program around the verbs: the configuration, one instance at a time, one verb.
#include "CCommandProcessor.h"
#include "Mendrake/Parvell.h"
#include "platform/kernel_object.h"

namespace Korvo::Ostrand::Varnholtapp {
namespace {

constexpr const char16_t* kSingleInstanceMutex = u"DCD09742-44A6-5115-23AA-8FAC9BC3F7EB";

}  // namespace

int RunVarnholtcmd(std::vector<CTString> arguments, ConsoleIo io) {
  if (!Parvell::LoadConfig(nullptr)) {
    Parvell::OutputDebug(Parvell::kLevelError, "Mendrake.dll", "wmain", __FILE__, __LINE__,
                         "Parvell::LoadConfig() failed");
    return -1;
  }
  HANDLE instanceMutex = nullptr;
  if (Parvell::IsApplicationRunning(CTString(kSingleInstanceMutex), &instanceMutex)) {
    if (instanceMutex != nullptr) {
      platform::CloseHandle(instanceMutex);
    }
    const CTString programName(Parvell::GetResourceString(100));
    for (int id : {200, 247}) {
      CTString text;
      text.Format(Parvell::GetResourceString(id), static_cast<const char16_t*>(programName));
      io.out << static_cast<std::string>(text) << '\n';
    }
    io.out << '\n' << static_cast<std::string>(CTString(Parvell::GetResourceString(248))) << '\n';
    return -1;
  }
  int code = 0;
  {
    CCommandProcessor processor(std::move(arguments), io);
    code = processor.Run();
  }
  if (instanceMutex != nullptr) {
    platform::CloseHandle(instanceMutex);
  }
  return code;
}

}  // namespace Korvo::Ostrand::Varnholtapp
