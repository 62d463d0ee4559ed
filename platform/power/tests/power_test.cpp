/*
 * Exercises the power reading on folders built under a temporary root, one for the override files
 * and one in place of the kernel's supply folder. The tests hand both to ReadPowerStatus, so the
 * host's own batteries play no part, except in the last test, which goes through the public calls.
 */
#include "platform/power/power.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "testing/stand_in_root.h"

namespace platform::power {
namespace {

class PowerTest : public ::testing::Test {
 protected:
  // Both folders exist but are empty, so a test that adds nothing sees a machine without supplies.
  void SetUp() override {
    standIn_ = root_.path() / "power";
    sysfs_ = root_.path() / "sys";
    std::filesystem::create_directories(standIn_);
    std::filesystem::create_directories(sysfs_);
  }
  // One power supply folder with its attribute files.
  void AddSupply(const std::string& name, const std::map<std::string, std::string>& attributes) {
    std::filesystem::create_directories(sysfs_ / name);
    for (const auto& [file, content] : attributes) {
      std::ofstream(sysfs_ / name / file) << content << "\n";
    }
  }
  korvo::testing::ScopedTempRoot root_;
  std::filesystem::path standIn_;
  std::filesystem::path sysfs_;
};

TEST_F(PowerTest, NoBatteryIsUnknownLevel) {
  const SYSTEM_POWER_STATUS status = ReadPowerStatus(standIn_, sysfs_);
  EXPECT_EQ(status.BatteryLifePercent, BATTERY_PERCENTAGE_UNKNOWN);
  EXPECT_EQ(status.BatteryFlag, BATTERY_FLAG_NO_BATTERY);
  EXPECT_EQ(status.ACLineStatus, AC_LINE_UNKNOWN);
}

// (80 + 40) / 2 = 60 lies between 33 and 66, so the charging bit stands alone. Were the Device
// battery counted, the mean would be 121 / 3 = 40.
TEST_F(PowerTest, SystemBatteriesAreAveragedAndDeviceBatteriesIgnored) {
  AddSupply("BAT0", {{"type", "Battery"}, {"capacity", "80"}, {"status", "Charging"}});
  AddSupply("BAT1", {{"type", "Battery"}, {"capacity", "40"}});
  AddSupply("hidpp_battery_0", {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "1"}});
  AddSupply("AC", {{"type", "Mains"}, {"online", "1"}});
  const SYSTEM_POWER_STATUS status = ReadPowerStatus(standIn_, sysfs_);
  EXPECT_EQ(status.BatteryLifePercent, 60);
  EXPECT_EQ(status.BatteryFlag, BATTERY_FLAG_CHARGING);
  EXPECT_EQ(status.ACLineStatus, AC_LINE_ONLINE);
}

TEST_F(PowerTest, StandInRootWins) {
  AddSupply("BAT0", {{"type", "Battery"}, {"capacity", "80"}});
  struct Case {
    const char* battery;
    BYTE percent;
    BYTE flag;
  };
  const Case cases[] = {
      {"9", 9, BATTERY_FLAG_LOW}, {"3", 3, BATTERY_FLAG_LOW | BATTERY_FLAG_CRITICAL},
      {"100", 100, BATTERY_FLAG_HIGH}, {"50", 50, 0},
      {"250", 80, BATTERY_FLAG_HIGH},  // out of range: ignored, the machine's level counts
  };
  // Opening the file truncates it, so each case replaces the last; the supply at 80 remains for
  // "250" to fall back on.
  for (const Case& test : cases) {
    std::ofstream(standIn_ / "battery") << test.battery;
    const SYSTEM_POWER_STATUS status = ReadPowerStatus(standIn_, sysfs_);
    EXPECT_EQ(status.BatteryLifePercent, test.percent) << test.battery;
    EXPECT_EQ(status.BatteryFlag, test.flag) << test.battery;
  }
  // No mains supply was added, so offline can come only from this file.
  std::ofstream(standIn_ / "ac") << "0";
  EXPECT_EQ(ReadPowerStatus(standIn_, sysfs_).ACLineStatus, AC_LINE_OFFLINE);
}

TEST_F(PowerTest, SystemCallReadsTheRootsPowerFolder) {
  std::ofstream(standIn_ / "battery") << "7\n";
  SYSTEM_POWER_STATUS status{};
  ASSERT_EQ(GetSystemPowerStatus(&status), 1);
  EXPECT_EQ(status.BatteryLifePercent, 7);
  EXPECT_EQ(BatteryLifePercent(), 7);
  EXPECT_EQ(GetSystemPowerStatus(nullptr), 0);
}

}  // namespace
}  // namespace platform::power
