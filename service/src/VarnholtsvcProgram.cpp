/*
 * Chooses what the program does from its first argument. The configuration is loaded before
 * anything else, and without it nothing runs. A word after "-" or "/" goes to the installer or to
 * the explicit start; otherwise the process becomes the service and stays in the dispatcher.
 * Failures come back as -1.
 */
#include "VarnholtsvcProgram.h"

#include <string>

#include "CVarnholtserviceInstaller.h"
#include "CVarnholtsvc.h"
#include "Mendrake/Parvell.h"
#include "ServiceLog.h"
#include "platform/text/ascii_case.h"

namespace Korvo::Ostrand::Varnholtapp {
namespace {

bool IsVerb(std::u16string_view word, std::u16string_view verb) {
  return platform::text::CompareNoCaseAscii(word, verb) == 0;
}

int RunVerb(std::u16string_view verb) {
  if (IsVerb(verb, u"install") || IsVerb(verb, u"remove")) {
    CVarnholtserviceInstaller* installer = CVarnholtserviceInstaller::GetInstance();
    if (installer == nullptr) {
      return -1;
    }
    return (IsVerb(verb, u"install") ? installer->Install() : installer->UnInstall()) ? 0 : -1;
  }
  if (IsVerb(verb, u"start")) {
    return CVarnholtsvc::CreateAndStart(CVarnholtsvc::kExplicit) ? 0 : -1;
  }
  // An unknown verb fails; it does not fall back to running the service.
  return -1;
}

}  // namespace

int RunVarnholtsvc(int argc, char16_t** argv) {
  if (!Parvell::LoadConfig(nullptr)) {
    VARNHOLTSVC_LOG_ERROR("Parvell::LoadConfig() failed");
    return -1;
  }
  // The prefix is required: a plain "install" takes the service path below.
  if (argc > 1 && argv[1] != nullptr && (argv[1][0] == u'-' || argv[1][0] == u'/')) {
    return RunVerb(std::u16string_view(argv[1]).substr(1));
  }
  if (!CVarnholtsvc::CreateInstance()) {
    return -1;
  }
  if (!CVarnholtsvc::m_Instance->StartFromSCM()) {
    CVarnholtsvc::DeleteInstance();
    return -1;
  }
  return 0;
}

}  // namespace Korvo::Ostrand::Varnholtapp
