// How the firmware library writes to the debug log: module "Mendrake.dll" as every caller of
// the core library's log does, the calling function without the library's namespaces.
#pragma once

#include <string>
#include <string_view>

#include "Mendrake/Parvell.h"

namespace Korvo::Ostrand::firmware_log {

// "int Korvo::Ostrand::Interfaces::Varnholt::CVarnholt::CheckVersion(CTString)"
//   -> "CVarnholt::CheckVersion".
inline std::string FunctionName(std::string_view pretty) {
  std::string_view name = pretty.substr(0, pretty.find('('));
  const std::size_t space = name.rfind(' ');
  if (space != std::string_view::npos) name.remove_prefix(space + 1);
  constexpr std::string_view kNamespace = "Korvo::Ostrand::Interfaces::Varnholt::";
  if (name.substr(0, kNamespace.size()) == kNamespace) name.remove_prefix(kNamespace.size());
  return std::string(name);
}

}  // namespace Korvo::Ostrand::firmware_log

#define VARNHOLT_LOG(level, ...)                                                                         \
  Parvell::OutputDebug((level), "Mendrake.dll",                                                          \
                       Korvo::Ostrand::firmware_log::FunctionName(__PRETTY_FUNCTION__).c_str(), __FILE__, \
                       __LINE__, __VA_ARGS__)
#define VARNHOLT_LOG_ERROR(...) VARNHOLT_LOG(Parvell::kLevelError, __VA_ARGS__)
#define VARNHOLT_LOG_TRACE(...) VARNHOLT_LOG(Parvell::kLevelTrace, __VA_ARGS__)
