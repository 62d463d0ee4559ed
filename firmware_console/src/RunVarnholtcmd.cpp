// The program around the verbs: the configuration, one instance at a time, one verb.
#include <exception>
#include <string>

#include "CCommandProcessor.h"
#include "Mendrake/Parvell.h"
#include "RunSetting.h"
#include "SingleInstance.h"

namespace Korvo::Ostrand::Varnholtapp {
namespace {

constexpr const char* kSingleInstanceMutex = "DCD09742-44A6-5115-23AA-8FAC9BC3F7EB";

void PrintLine(ConsoleIo& io, int id) {
  io.out << static_cast<std::string>(CTString(Parvell::GetResourceString(id))) << '\n';
}

}  // namespace

int RunVarnholtcmd(std::vector<CTString> arguments, ConsoleIo io) {
  if (!Parvell::LoadConfig(nullptr)) {
    Parvell::OutputDebug(Parvell::kLevelError, "Mendrake.dll", "wmain", __FILE__, __LINE__,
                         "Parvell::LoadConfig() failed");
    return -1;
  }
  const SingleInstance instance(kSingleInstanceMutex);
  const CTString programName(Parvell::GetResourceString(100));
  switch (instance.outcome()) {
    case SingleInstance::Outcome::kFirst:
      break;
    case SingleInstance::Outcome::kCannotTell:
      io.out << static_cast<std::string>(CTString(programName)) << " cannot check for another instance: "
             << instance.why() << "\n\n";
      PrintLine(io, 248);
      return -1;
    case SingleInstance::Outcome::kAnotherRuns:
      for (int id : {200, 247}) {
        CTString text;
        text.Format(Parvell::GetResourceString(id), static_cast<const char16_t*>(programName));
        io.out << static_cast<std::string>(text) << '\n';
      }
      io.out << '\n';
      PrintLine(io, 248);
      return -1;
  }
  // Only one instance runs: a custom database folder that -m or -s recorded as set for a run
  // that was killed is taken back now.
  TakeBackTheSettingOfAKilledRun();
  int code = 0;
  try {
    CCommandProcessor processor(std::move(arguments), io);
    code = processor.Run();
  } catch (const std::exception& caught) {
    // Whatever a verb left half done, the instance lock is given back below and the process
    // ends with a failure code, not with an abort.
    Parvell::OutputDebug(Parvell::kLevelError, "Mendrake.dll", "wmain", __FILE__, __LINE__,
                         "Varnholtcmd stopped on an exception: %s", caught.what());
    PrintLine(io, 248);
    code = 1;
  }
  // Every verb unloads the engine on each of its roads; this one also ends what a verb that
  // stopped on an exception left loaded, before the process exits.
  Interfaces::Varnholt::UnloadVarnholt();
  return code;
}

}  // namespace Korvo::Ostrand::Varnholtapp
