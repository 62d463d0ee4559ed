// The system's power status, as GetSystemPowerStatus reports it.
//
// The stand-in root wins where it says something: <root>/power/battery holding a percentage
// (0-100) and <root>/power/ac holding 0 or 1. Otherwise the machine's own power supplies are read
// from /sys/class/power_supply (batteries of the system, not of attached devices, averaged; the
// mains adapters' "online").
#pragma once

#include <filesystem>

#include "platform/types.h"

inline constexpr BYTE AC_LINE_OFFLINE = 0;
inline constexpr BYTE AC_LINE_ONLINE = 1;
inline constexpr BYTE AC_LINE_UNKNOWN = 255;
inline constexpr BYTE BATTERY_FLAG_HIGH = 1;       // above 66 percent
inline constexpr BYTE BATTERY_FLAG_LOW = 2;        // below 33 percent
inline constexpr BYTE BATTERY_FLAG_CRITICAL = 4;   // below 5 percent
inline constexpr BYTE BATTERY_FLAG_CHARGING = 8;
inline constexpr BYTE BATTERY_FLAG_NO_BATTERY = 128;
inline constexpr BYTE BATTERY_FLAG_UNKNOWN = 255;
inline constexpr BYTE BATTERY_PERCENTAGE_UNKNOWN = 255;
inline constexpr DWORD BATTERY_LIFE_UNKNOWN = 0xFFFFFFFF;

struct SYSTEM_POWER_STATUS {
  BYTE ACLineStatus;
  BYTE BatteryFlag;
  BYTE BatteryLifePercent;
  BYTE SystemStatusFlag;
  DWORD BatteryLifeTime;
  DWORD BatteryFullLifeTime;
};

namespace platform::power {

// Always succeeds here (the times are BATTERY_LIFE_UNKNOWN); false only for a null `status`
// (last error ERROR_INVALID_PARAMETER).
BOOL GetSystemPowerStatus(SYSTEM_POWER_STATUS* status);

// The battery percentage alone: 0-100, or 255 when unknown or there is no battery.
BYTE BatteryLifePercent();

// The same, read from the given stand-in folder (its "battery" and "ac" files) and the given
// power-supply class folder; the calls above pass <root>/power and /sys/class/power_supply.
SYSTEM_POWER_STATUS ReadPowerStatus(const std::filesystem::path& standInFolder,
                                    const std::filesystem::path& powerSupplyFolder);

}  // namespace platform::power
