/*
 * Runs the tool inside the test's own process and gathers what it leaves behind: exit code,
 * console text, recorded pauses, CMDlog.txt and the modem's journal. A test writes a scenario, and
 * a tool.ini where it needs one, under the temporary root, calls Run, then reads SetCommands.
 * Scenario and journal share the folder dev/mbn, so removing dev between two runs clears both.
 */
#include "modem_cmd/tests/quorvanecmd_fixture.h"

#include <cstdio>
#include <fstream>

#include "modem_cmd/src/quorvane_cmd.h"
#include "platform/dynlib/dynlib.h"
#include "platform/mbn/backend/simulated_modem.h"

namespace quorvanecmd::testing {

// Both arguments are spliced in unquoted, so each must be a complete JSON object, if only an empty
// one. The modem leaves at once on a reboot and is back after 50 ms.
std::string ModemScenario(const std::string& usbProfileSet, const std::string& firmwareSet) {
  return std::string(R"({"interfaces": [{"id": ")") + kInterfaceId + R"(",
    "reboot": {"remove_ms": 0, "arrive_ms": 50},
    "services": [
      {"id": ")" + kFirmwareService + R"(", "set": {"1": )" + firmwareSet + R"(}},
      {"id": ")" + kUsbProfileService + R"(", "set": {"1": )" + usbProfileSet + R"(}}]}]})";
}

// Four length bytes, lowest first, then the text: "at+x" gives 0400000061742B78.
std::string UsbProfilePayloadHex(const std::string& atText) {
  std::string hex;
  char pair[3];
  const std::size_t length = atText.size();
  for (int shift = 0; shift < 32; shift += 8) {
    std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned>((length >> shift) & 0xFF));
    hex += pair;
  }
  for (const char unit : atText) {
    // Without the step through unsigned char, a byte such as 0xE9 would be sign-extended where
    // char is signed, and `pair` would hold "FF".
    std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned>(static_cast<unsigned char>(unit)));
    hex += pair;
  }
  return hex;
}

// Each test gives the tool a modem of its own and takes it away at the end; sessions the library
// opened on a modem that rebooted are never answered when it closes them at unloading, so the
// waits are cut from the library's minute to five seconds.
ShortTarnwellWaits::ShortTarnwellWaits() : tarnwell_(platform::dynlib::LoadLibrary("Tarnwell.dll")) {
  if (tarnwell_ == nullptr) return;
  using SetWaitTimeoutFn = int (*)(ULONG, ULONG);
  if (auto set = reinterpret_cast<SetWaitTimeoutFn>(platform::dynlib::GetProcAddress(tarnwell_, "SetWaitTimeout"))) {
    for (ULONG kind = 0; kind < 6; ++kind) set(kind, 5000);
  }
}

ShortTarnwellWaits::~ShortTarnwellWaits() {
  if (tarnwell_ != nullptr) platform::dynlib::FreeLibrary(tarnwell_);
}

void QuorvanecmdTest::SetUp() {
  std::filesystem::create_directories(work());
  mbn::InstallModem(nullptr);
}

void QuorvanecmdTest::TearDown() { mbn::InstallModem(nullptr); }

void QuorvanecmdTest::WriteScenario(const std::string& json) const {
  const std::filesystem::path folder = root_.path() / "dev" / "mbn";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "scenario.json") << json;
}

void QuorvanecmdTest::WriteToolIni(const std::string& content) const {
  std::ofstream(work() / "tool.ini", std::ios::binary) << content;
}

RunResult QuorvanecmdTest::Run(const std::vector<std::string>& arguments) {
  RunResult result;
  std::ostringstream console;
  Environment environment{console, work().string(), {}, [&result](int milliseconds) {
                            result.pauses.push_back(milliseconds);
                          }};
  std::vector<std::string> commandLine{"Quorvanecmd"};
  commandLine.insert(commandLine.end(), arguments.begin(), arguments.end());
  {
    // The block ends this hold before the modem is removed below; the tool's own load of the
    // library falls inside it and so gets the shortened waits.
    const ShortTarnwellWaits waits;
    result.exitCode = RunQuorvanecmd(commandLine, environment);
  }
  // Only after the library was unloaded: its shutdown still finds the modem there.
  mbn::InstallModem(nullptr);
  result.console = console.str();
  // A missing CMDlog.txt reads as an empty commandLog, just as an empty file does.
  std::ifstream log(work() / "CMDlog.txt", std::ios::binary);
  result.commandLog.assign(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
  return result;
}

std::vector<std::pair<std::string, std::string>> QuorvanecmdTest::SetCommands() const {
  std::vector<std::pair<std::string, std::string>> commands;
  for (const auto& entry : mbn::backend::ReadJournal(root_.path() / "dev" / "mbn" / "journal.log")) {
    if (entry.operation == "SetCommand") commands.emplace_back(entry.service, entry.payloadHex);
  }
  return commands;
}

}  // namespace quorvanecmd::testing
