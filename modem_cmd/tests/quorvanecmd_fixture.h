// One run of the tool in this process against the real Tarnwell (loaded from the program's
// folder, as the tool does) on a simulated modem made from the stand-in root's scenario. Every
// pause is recorded instead of taken.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dynlib/dynlib.h"
#include "platform/mbn/backend/journal.h"
#include "testing/stand_in_root.h"

namespace quorvanecmd::testing {

inline constexpr char kInterfaceId[] = "{11111111-2222-3333-4444-555555555555}";
inline constexpr char kUsbProfileService[] = "{FA142322-166B-4fd9-89F0-99BE90AE8E3D}";
inline constexpr char kFirmwareService[] = "{0ED374CB-F835-4474-BC11-3B3FD76F5641}";

// One interface with both services; each `...Set` is the JSON of the service's command 1 script.
std::string ModemScenario(const std::string& usbProfileSet = R"({"response": "020000004F4B"})",
                          const std::string& firmwareSet = "{}");

// The hex (upper case) of the USB-profile command carrying `atText`, written out independently.
std::string UsbProfilePayloadHex(const std::string& atText);

// Tarnwell held loaded for as long as this lives, with its waits for a modem that is taken away
// cut to five seconds; a tool that loads the library meanwhile shares this instance. The library
// keeps its managers bound to the modem of its first use until it is unloaded, so each test's
// hold must end with the test: a later test then loads a library of its own for its own modem.
class ShortTarnwellWaits {
 public:
  ShortTarnwellWaits();
  ~ShortTarnwellWaits();
  ShortTarnwellWaits(const ShortTarnwellWaits&) = delete;
  ShortTarnwellWaits& operator=(const ShortTarnwellWaits&) = delete;

 private:
  HMODULE tarnwell_;
};

struct RunResult {
  int exitCode = -1;
  std::string console;
  std::string commandLog;
  std::vector<int> pauses;
};

class QuorvanecmdTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  void WriteScenario(const std::string& json) const;
  void WriteToolIni(const std::string& content) const;
  RunResult Run(const std::vector<std::string>& arguments);
  // The SetCommand entries of the modem's journal: service and payload hex.
  std::vector<std::pair<std::string, std::string>> SetCommands() const;

  std::filesystem::path work() const { return root_.path() / "work"; }

  korvo::testing::ScopedTempRoot root_;
};

}  // namespace quorvanecmd::testing
