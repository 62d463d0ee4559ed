#include "platform/power/power.h"

#include <charconv>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

#include "platform/error/last_error.h"
#include "platform/fs/paths.h"

namespace platform::power {
namespace {

// The first line of a small file, without its line end; nothing when it cannot be read.
std::optional<std::string> ReadLine(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::string line;
  if (!file || !std::getline(file, line)) {
    return std::nullopt;
  }
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
    line.pop_back();
  }
  return line;
}

// The whole line has to be a decimal integer: "80" passes, while "80%" and an empty line give
// nothing. Range checks are left to the callers.
std::optional<int> ReadNumber(const std::filesystem::path& path) {
  const std::optional<std::string> line = ReadLine(path);
  if (!line || line->empty()) {
    return std::nullopt;
  }
  int value = 0;
  const auto [end, failure] = std::from_chars(line->data(), line->data() + line->size(), value);
  if (failure != std::errc() || end != line->data() + line->size()) {
    return std::nullopt;
  }
  return value;
}

// hasBattery without batteryPercent means a battery whose capacity could not be used. The two are
// kept apart so that the result can tell an unknown level from no battery.
struct SupplyReading {
  std::optional<int> batteryPercent;  // averaged over the system's batteries
  bool hasBattery = false;
  bool charging = false;
  std::optional<bool> acOnline;
};

SupplyReading ReadPowerSupplies(const std::filesystem::path& folder) {
  SupplyReading reading;
  int sum = 0;
  int count = 0;
  std::error_code failure;
  // With the error_code, a folder that cannot be opened gives an empty loop instead of an
  // exception, leaving the reading at its defaults.
  for (const auto& entry : std::filesystem::directory_iterator(folder, failure)) {
    const std::filesystem::path supply = entry.path();
    const std::string type = ReadLine(supply / "type").value_or("");
    if (type == "Battery") {
      // A mouse's or headset's battery says "Device"; only the machine's own counts.
      if (ReadLine(supply / "scope").value_or("System") == "Device") {
        continue;
      }
      reading.hasBattery = true;
      if (const std::optional<int> capacity = ReadNumber(supply / "capacity");
          capacity && *capacity >= 0 && *capacity <= 100) {
        sum += *capacity;
        ++count;
      }
      if (ReadLine(supply / "status").value_or("") == "Charging") {
        reading.charging = true;
      }
    } else if (type == "Mains") {
      if (const std::optional<int> online = ReadNumber(supply / "online")) {
        // One adapter online is enough, whatever order they are listed in; acOnline stays empty if
        // no adapter gave a number.
        reading.acOnline = reading.acOnline.value_or(false) || *online != 0;
      }
    }
  }
  if (count > 0) {
    // An integer mean, rounded down: 80 and 41 give 60.
    reading.batteryPercent = sum / count;
  }
  return reading;
}

// A critical level carries the low bit too, so 3 percent gives 2 | 4 = 6. From 33 to 66 inclusive
// no level bit is set.
BYTE FlagForPercent(int percent) {
  if (percent < 5) {
    return BATTERY_FLAG_LOW | BATTERY_FLAG_CRITICAL;
  }
  if (percent < 33) {
    return BATTERY_FLAG_LOW;
  }
  return percent > 66 ? BATTERY_FLAG_HIGH : 0;
}

}  // namespace

SYSTEM_POWER_STATUS ReadPowerStatus(const std::filesystem::path& standInFolder,
                                    const std::filesystem::path& powerSupplyFolder) {
  const SupplyReading machine = ReadPowerSupplies(powerSupplyFolder);

  std::optional<int> percent = machine.batteryPercent;
  bool hasBattery = machine.hasBattery;
  if (const std::optional<int> configured = ReadNumber(standInFolder / "battery");
      configured && *configured >= 0 && *configured <= 100) {
    percent = configured;
    hasBattery = true;
  }
  std::optional<bool> acOnline = machine.acOnline;
  if (const std::optional<int> configured = ReadNumber(standInFolder / "ac"); configured) {
    acOnline = *configured != 0;
  }

  SYSTEM_POWER_STATUS status{};
  status.ACLineStatus = acOnline ? (*acOnline ? AC_LINE_ONLINE : AC_LINE_OFFLINE) : AC_LINE_UNKNOWN;
  if (percent) {
    status.BatteryLifePercent = static_cast<BYTE>(*percent);
    status.BatteryFlag = FlagForPercent(*percent);
    if (machine.charging) {
      status.BatteryFlag |= BATTERY_FLAG_CHARGING;
    }
  } else {
    status.BatteryLifePercent = BATTERY_PERCENTAGE_UNKNOWN;
    status.BatteryFlag = hasBattery ? BATTERY_FLAG_UNKNOWN : BATTERY_FLAG_NO_BATTERY;
  }
  status.SystemStatusFlag = 0;
  status.BatteryLifeTime = BATTERY_LIFE_UNKNOWN;
  status.BatteryFullLifeTime = BATTERY_LIFE_UNKNOWN;
  return status;
}

BOOL GetSystemPowerStatus(SYSTEM_POWER_STATUS* status) {
  if (status == nullptr) {
    error::SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  *status = ReadPowerStatus(fs::RootFolder() / "power", "/sys/class/power_supply");
  return 1;
}

BYTE BatteryLifePercent() {
  SYSTEM_POWER_STATUS status{};
  GetSystemPowerStatus(&status);
  return status.BatteryLifePercent;
}

}  // namespace platform::power
