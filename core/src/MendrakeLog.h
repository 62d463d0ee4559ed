// How the library's own code writes to the debug log: module "Mendrake.dll", the calling
// function's qualified name, this source file and line.
#pragma once

#include <string>
#include <string_view>

#include "Mendrake/Parvell.h"

namespace mendrake_log {

// "bool CConfigParser::LoadConfig(const char16_t*)" -> "CConfigParser::LoadConfig".
inline std::string QualifiedName(std::string_view pretty) {
  std::string_view name = pretty.substr(0, pretty.find('('));
  const std::size_t space = name.rfind(' ');
  if (space != std::string_view::npos) {
    name.remove_prefix(space + 1);
  }
  return std::string(name);
}

}  // namespace mendrake_log

#define MENDRAKE_LOG(level, ...)                                                                             \
  Parvell::OutputDebug((level), "Mendrake.dll", mendrake_log::QualifiedName(__PRETTY_FUNCTION__).c_str(), \
                       __FILE__, __LINE__, __VA_ARGS__)
#define MENDRAKE_LOG_ERROR(...) MENDRAKE_LOG(Parvell::kLevelError, __VA_ARGS__)
#define MENDRAKE_LOG_TRACE(...) MENDRAKE_LOG(Parvell::kLevelTrace, __VA_ARGS__)
