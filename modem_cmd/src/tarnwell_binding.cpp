/*
 * Loads the modem library on first use and publishes its functions as pointers. The binding stays
 * untouched until both command functions are found, so callers see either a usable pair or null
 * pointers.
 */
#include "modem_cmd/src/tarnwell_binding.h"

#include "platform/error/last_error.h"
#include "platform/text/format.h"

namespace quorvanecmd {

TarnwellBinding::~TarnwellBinding() {
  if (module_ != nullptr) {
    platform::dynlib::FreeLibrary(module_);
  }
}

bool TarnwellBinding::Load() {
  if (module_ != nullptr) {
    return true;
  }
  const HMODULE module = platform::dynlib::LoadLibrary("Tarnwell.dll");
  if (module == nullptr) {
    loadError_ = platform::error::GetLastError();
    return false;
  }
  const auto enumInterfaceFound =
      reinterpret_cast<EnumInterfaceFunction>(platform::dynlib::GetProcAddress(module, "EnumInterface"));
  const auto setCommandFound =
      reinterpret_cast<SetCommandFunction>(platform::dynlib::GetProcAddress(module, "SetCommand"));
  if (enumInterfaceFound == nullptr || setCommandFound == nullptr) {
    // Read before FreeLibrary, which could overwrite the last error.
    loadError_ = platform::error::GetLastError();
    platform::dynlib::FreeLibrary(module);
    return false;
  }
  module_ = module;
  enumInterface = enumInterfaceFound;
  setCommand = setCommandFound;
  // Optional: a library without it still counts as loaded, and LastMbimErrorText then returns an
  // empty text.
  getLastMbimError =
      reinterpret_cast<GetLastMbimErrorFunction>(platform::dynlib::GetProcAddress(module, "GetLastMBIMError"));
  loadError_ = 0;
  return true;
}

std::string LastMbimErrorText(const TarnwellBinding& tarnwell) {
  if (tarnwell.getLastMbimError == nullptr) {
    return {};
  }
  return platform::text::Format(" with 0x%08X", static_cast<unsigned>(tarnwell.getLastMbimError()));
}

}  // namespace quorvanecmd
