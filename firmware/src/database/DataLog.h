// How the firmware database, table, lists and history write to the debug log: module
// "Mendrake.dll" as every caller of the core's log does, class and function, file and line.
#pragma once

#include <string>
#include <string_view>

#include "Mendrake/Parvell.h"

namespace Korvo::Ostrand::firmware_data_log {

// "bool Korvo::Ostrand::X::CFirmwareTable::AddEntry(CTString)" -> "CFirmwareTable::AddEntry".
inline std::string ClassAndFunction(std::string_view pretty) {
  std::string_view name = pretty.substr(0, pretty.find('('));
  const std::size_t space = name.rfind(' ');
  if (space != std::string_view::npos) name.remove_prefix(space + 1);
  const std::size_t last = name.rfind("::");
  if (last != std::string_view::npos && last > 0) {
    const std::size_t previous = name.rfind("::", last - 1);
    if (previous != std::string_view::npos) name.remove_prefix(previous + 2);
  }
  return std::string(name);
}

}  // namespace Korvo::Ostrand::firmware_data_log

namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase {

// The UTF-8 text of a text that may be const (CTString's own narrow view needs a mutable one).
inline std::string Narrow(CTString text) { return static_cast<std::string>(text); }

}  // namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase

// With the log off nothing of the line is built: a database read logs a line or two per image.
#define FW_DATA_LOG(level, ...)                                                                              \
  do {                                                                                                       \
    if (Parvell::GetLoggingLevel() > 0) {                                                                    \
      Parvell::OutputDebug((level), "Mendrake.dll",                                                          \
                           Korvo::Ostrand::firmware_data_log::ClassAndFunction(__PRETTY_FUNCTION__).c_str(), \
                           __FILE__, __LINE__, __VA_ARGS__);                                                 \
    }                                                                                                        \
  } while (false)
#define FW_DATA_LOG_ERROR(...) FW_DATA_LOG(Parvell::kLevelError, __VA_ARGS__)
#define FW_DATA_LOG_TRACE(...) FW_DATA_LOG(Parvell::kLevelTrace, __VA_ARGS__)
