// How the device library writes to the debug log: module "Mendrake.dll" as every caller of
// the core's log does, the calling function, this source file and line.
#pragma once

#include <string>
#include <string_view>

#include "Mendrake/Parvell.h"

namespace Korvo::Ostrand::device_log {

// "bool Korvo::Ostrand::CMBNDevice::Reboot()" -> "CMBNDevice::Reboot".
inline std::string FunctionName(std::string_view pretty) {
  std::string_view name = pretty.substr(0, pretty.find('('));
  const std::size_t space = name.rfind(' ');
  if (space != std::string_view::npos) name.remove_prefix(space + 1);
  constexpr std::string_view kNamespace = "Korvo::Ostrand::";
  if (name.substr(0, kNamespace.size()) == kNamespace) name.remove_prefix(kNamespace.size());
  return std::string(name);
}

}  // namespace Korvo::Ostrand::device_log

#define MBN_LOG(level, ...)                                                                                        \
  Parvell::OutputDebug((level), "Mendrake.dll", Korvo::Ostrand::device_log::FunctionName(__PRETTY_FUNCTION__).c_str(), \
                       __FILE__, __LINE__, __VA_ARGS__)
#define MBN_LOG_ERROR(...) MBN_LOG(Parvell::kLevelError, __VA_ARGS__)
#define MBN_LOG_TRACE(...) MBN_LOG(Parvell::kLevelTrace, __VA_ARGS__)
