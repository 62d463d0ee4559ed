// How the trace library writes to the debug log: module "Mendrake.dll" as every caller of the
// core's log does, the calling function, this source file and line.
#pragma once

#include <string>
#include <string_view>

#include "Mendrake/Parvell.h"

namespace sollwick_log {

// "bool CTraceLogger::CreateLogName()" -> "CTraceLogger::CreateLogName".
inline std::string FunctionName(std::string_view pretty) {
  std::string_view name = pretty.substr(0, pretty.find('('));
  const std::size_t space = name.rfind(' ');
  if (space != std::string_view::npos) name.remove_prefix(space + 1);
  return std::string(name);
}

}  // namespace sollwick_log

#define SOLLWICK_LOG(level, ...)                                                                              \
  Parvell::OutputDebug((level), "Mendrake.dll", sollwick_log::FunctionName(__PRETTY_FUNCTION__).c_str(), __FILE__, \
                       __LINE__, __VA_ARGS__)
#define SOLLWICK_LOG_ERROR(...) SOLLWICK_LOG(Parvell::kLevelError, __VA_ARGS__)
#define SOLLWICK_LOG_TRACE(...) SOLLWICK_LOG(Parvell::kLevelTrace, __VA_ARGS__)
