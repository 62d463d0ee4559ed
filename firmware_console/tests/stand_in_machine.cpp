/*
 * Lays out a temporary root with the files a run of the program reads, starts the program as a
 * child process with its input and output in files, and reads back what the run left on disk. The
 * state lives in those files, so a setup call takes effect at the next run, and runs on one
 * machine see what earlier ones left. The configuration has to be installed before one of its
 * elements can be changed, because that step edits the copied config.xml. A missing file reads as
 * empty text, so checks also work before anything was written.
 */
#include "stand_in_machine.h"

#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

#include "fls_format.h"
#include "platform/fs/paths.h"
#include "platform/registry/registry.h"
#include "testing/peer_process.h"
#include "testing/source_folder.h"

namespace varnholtcmd_test {
namespace fs = std::filesystem;

namespace {

void WriteFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// A file that cannot be opened gives an empty string, so callers see a journal or history that
// does not exist yet as one without lines. Reading to the end of the stream also suits the /proc
// files, whose reported size is 0.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::vector<std::string> LinesWith(const std::string& text, const std::string& part) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.find(part) != std::string::npos) lines.push_back(line);
  }
  return lines;
}

// Google Test takes only letters, digits and underscores in these names. The cast is needed
// because isalnum is undefined for negative char values. "-m, newest first" becomes
// "_m__newest_first"; names that differ only in punctuation would collide.
std::string TestNameOf(const std::string& rowName) {
  std::string name;
  for (const char c : rowName) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

// Members are built in the order the class declares them, so m_root exists when the namespace name
// and m_dataFolder are derived from it. Nothing is written to the data folder here: without
// Install() the machine has no configuration.
StandInMachine::StandInMachine(fs::path programFolder)
    : m_namespace("KORVO_IPC_NS", ("varnholtcmd-" + m_root.path().filename().string()).c_str()),
      m_programFolder(std::move(programFolder)),
      m_dataFolder(m_root.path() / "ProgramData" / "Korvo" / "Ostrand") {}

void StandInMachine::Install() {
  for (const char* name : {"config.xml", "ResourceStrings.xml", "StyleSheet.xsl"}) {
    fs::create_directories(m_dataFolder / "config");
    // Overwriting lets a second Install() put the source folder's config.xml back, which drops the
    // changes made by SetConfiguration().
    fs::copy_file(korvo::testing::SourceFolder() / "core" / "data" / name, m_dataFolder / "config" / name,
                  fs::copy_options::overwrite_existing);
  }
  fs::create_directories(m_dataFolder / "FirmwareDatabase" / "PreInstalled");
  fs::create_directories(m_dataFolder / "FirmwareDatabase" / "ParvellInstalled");
  // With its flash driver installed the machine needs no reboot of the modem at load.
  HKEY key = nullptr;
  if (platform::registry::RegCreateKeyEx(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Enum\\Usb\\VID_F0C5&PID_0F10",
                                         0, KEY_WRITE, &key, nullptr) == ERROR_SUCCESS) {
    platform::registry::RegCloseKey(key);
  }
}

// The scenario is written whole, so a later call replaces the earlier modem. The values enter the
// JSON unescaped and must hold no quotes or backslashes.
void StandInMachine::InstallModem(const ModemSpec& modem) {
  std::string interfaces;
  if (modem.present) {
    // The device_id is the IMEI that the tests expect from -i and pass to WriteHistory(), so the
    // places have to change together. The connection state is 1 for a connected modem and 3
    // otherwise.
    interfaces = R"({"id": "{AAAAAAAA-0000-0000-0000-000000000001}",
      "caps": {"device_id": "356938035643809", "manufacturer": "Korvo", "model": "KM7360",
               "firmware_info": ")" + modem.firmware + R"("},
      "ready_state": 1, "subscriber_id": ")" + modem.imsi + R"(",
      "home_provider": {"id": ")" + modem.providerId + R"(", "name": ")" + modem.providerName + R"(", "state": 1},
      "connection": {"state": )" + (modem.connected ? "1" : "3") + R"(},
      "reboot": {"remove_ms": 0, "arrive_ms": 50, "download_mode": true},
      "services": [
        {"id": "{0ED374CB-F835-4474-BC11-3B3FD76F5641}", "set": {"1": {}}, "query": {"0": {"response": "0102"}}},
        {"id": "{59A7F323-FE5A-4301-B185-B8EA9E6167B7}", "set": {"1": {}}}
      ]})";
  }
  WriteFile(m_root.path() / "dev" / "mbn" / "scenario.json", R"({"interfaces": [)" + interfaces + "]}\n");
}

void StandInMachine::SetConfiguration(const std::string& element, const std::string& value) {
  const fs::path file = m_dataFolder / "config" / "config.xml";
  std::string text = ReadFile(file);
  const std::string open = "<" + element + ">", close = "</" + element + ">";
  // Plain text search for the first pair of tags: the element must be written without attributes
  // and not as a self-closed tag, or the file stays as it was. For EnforceModuleCompatibility the
  // opening tag is 28 characters long, so an old value of "false" is the 5 characters from begin +
  // 28 up to end.
  const std::size_t begin = text.find(open), end = text.find(close);
  if (begin == std::string::npos || end == std::string::npos) return;
  text.replace(begin + open.size(), end - begin - open.size(), value);
  WriteFile(file, text);
}

void StandInMachine::ScriptDownloadLibrary(const std::string& json) {
  WriteFile(m_root.path() / "wexbrand" / "script.json", json);
}

std::string StandInMachine::ImageBytes(const ImageSpec& image) {
  wexbrand::FlsFile file;
  file.model = image.model;
  file.versionQuery0 = "Firmware image OPERATOR_X release";
  // With the default model and version 1234.12_35 the second line ends in
  // KM7360_ABCDEH1.1234.12_35, the text -i is expected to show as the firmware after a flash. The
  // MCC and MNC are not part of the image; only a package's list carries them.
  file.versionQuery1 = "Modem firmware\nVersion " + image.model + "." + image.version + "\nBuilt for tests";
  file.technology = 2;
  file.items = {{0, 1, "psi"}, {2, 2, std::string(4096, 'c')}};
  return wexbrand::EncodeFls(file);
}

fs::path StandInMachine::MakeImage(const fs::path& folder, const ImageSpec& image) {
  const fs::path path = folder / image.file;
  WriteFile(path, ImageBytes(image));
  return path;
}

fs::path StandInMachine::MakePackage(const std::string& name, const std::vector<ImageSpec>& images) {
  std::string list = "<?xml version=\"1.0\"?>\n<FLSImageList>\n";
  std::vector<ZipEntry> entries;
  for (const ImageSpec& image : images) {
    entries.push_back({image.file, ImageBytes(image)});
    list += "  <FLSImage name=\"" + image.file + "\"><MCC>" + image.mcc + "</MCC><MNC>" + image.mnc +
            "</MNC></FLSImage>\n";
  }
  // The list can be closed only after the loop has added its images, so it becomes the last entry
  // of the archive.
  entries.push_back({"FLSInformation.xml", list + "</FLSImageList>\n"});
  return MakeZip(name, entries);
}

fs::path StandInMachine::MakeZip(const std::string& name, const std::vector<ZipEntry>& entries) {
  const fs::path staging = m_root.path() / "packages" / (name + ".parts");
  const fs::path package = m_root.path() / "packages" / name;
  // The script gets the archive path first and then pairs of entry name and source path, which the
  // two slices with step 2 take apart again.
  std::vector<std::string> command = {"python3", "-c",
                                      "import sys, zipfile\n"
                                      "with zipfile.ZipFile(sys.argv[1], \"w\") as z:\n"
                                      "    for name, path in zip(sys.argv[2::2], sys.argv[3::2]):\n"
                                      "        if name.endswith(\"/\"): z.writestr(zipfile.ZipInfo(name), \"\")\n"
                                      "        else: z.write(path, name)",
                                      package.string()};
  int number = 0;
  for (const ZipEntry& entry : entries) {
    // Contents are staged under running numbers, 0, 1 and so on, so an entry name with slashes or
    // a repeated name cannot disturb the staging folder. A folder entry gets a file too, which the
    // script ignores, to keep the pairs aligned.
    const fs::path source = staging / std::to_string(number++);
    WriteFile(source, entry.content);
    command.push_back(entry.name);
    command.push_back(source.string());
  }
  // An empty path tells the caller that python3 did not make the archive.
  if (korvo::testing::RunProgram(command).exitCode != 0) return {};
  return package;
}

void StandInMachine::WriteHistory(const std::string& imei, const std::string& version, const std::string& mcc,
                                  const std::string& mnc) {
  WriteFile(m_dataFolder / "FirmwareUpdateLog.xml",
            "<?xml version=\"1.0\"?>\n<FirmwareUpdateLog><Device IMEI=\"" + imei + "\"><Firmware Version=\"" +
                version + "\"><MCC>" + mcc + "</MCC><MNC>" + mnc +
                "</MNC><Date>2026-12-01T10:00:00</Date></Firmware></Device></FirmwareUpdateLog>\n");
}

bool StandInMachine::LeaveFolderOfADeadImport(const fs::path& folder, const std::string& content) {
  // Writing the file first also creates the folder that the peer then marks. Waiting for the peer
  // means the marking process has ended when this returns.
  WriteFile(folder / "img.fls", content);
  korvo::testing::PeerProcess marker(m_programFolder / "varnholt_database_peer", {"mark", folder.string()});
  return marker.Wait() == 0 && fs::exists(folder / ".import-under-way");
}

void StandInMachine::LeaveRecordOfAKilledRun(const std::string& set, const std::string& replaced) {
  // The process has to be alive while its /proc entry is read; pid, start time and boot id
  // together still tell it apart from a later process that gets the same pid.
  korvo::testing::PeerProcess ended("sleep", {"1000"}, korvo::testing::PeerOptions().FromPath());
  const pid_t pid = ended.pid();
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  // The command name stands in parentheses and may itself hold spaces or parentheses, so the split
  // begins after the last one. In "4242 (sleep) S 1" the offset of 2 lands on S, which is field 3;
  // the start time is field 22.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field, start;
  for (int number = 3; fields >> field; ++number) {
    if (number == 22) start = field;
  }
  std::string boot = ReadFile("/proc/sys/kernel/random/boot_id");
  boot.erase(boot.find_last_not_of('\n') + 1);
  // Killed and reaped before the record is written, so the record names a process that no longer
  // exists.
  ended.Kill();
  ended.WaitStatus();
  WriteFile(m_dataFolder / "config" / "CustomFirmwareDatabase.run.xml",
            "<?xml version=\"1.0\"?>\n<RunSetting><Maker>pid " + std::to_string(pid) + " start " + start +
                " boot " + boot + "</Maker><Set>" + set + "</Set><Replaced>" + replaced + "</Replaced></RunSetting>\n");
}

RunResult StandInMachine::Run(const std::vector<std::string>& arguments, const std::string& input) const {
  return RunFrom(m_programFolder, arguments, input);
}

RunResult StandInMachine::RunFrom(const fs::path& folder, const std::vector<std::string>& arguments,
                                  const std::string& input) const {
  // Input from a file ends after the given text, so a prompt without an answer meets end of input
  // instead of waiting. Output to a file cannot fill a pipe and block the program while this
  // process waits.
  const fs::path inputFile = m_root.path() / "stdin.txt";
  const fs::path outputFile = m_root.path() / "stdout.txt";
  WriteFile(inputFile, input);
  korvo::testing::PeerProcess program(folder / "Varnholtcmd", arguments,
                                      korvo::testing::PeerOptions().InputFrom(inputFile).OutputTo(outputFile));
  const std::optional<int> status = program.WaitStatusFor(std::chrono::minutes(2));
  RunResult result;
  // No status means the two minutes passed. The killed program is reaped before its output is
  // read, and what it wrote until then is kept for the failure message.
  if (!status) {
    program.Kill();
    program.WaitStatus();
    result.code = kHung;
  } else {
    // A run ended by a signal gets 1000 plus the raw status, for example 1006 for an abort without
    // a core dump, so it cannot pass for an exit code from 0 to 255.
    result.code = WIFEXITED(*status) ? WEXITSTATUS(*status) : 1000 + *status;
  }
  result.out = ReadFile(outputFile);
  return result;
}

// The journal covers the machine's earlier runs too, so counts add up from run to run.
std::vector<std::string> StandInMachine::LibraryCalls(const std::string& entryPoint) const {
  return LinesWith(ReadFile(m_root.path() / "wexbrand" / "journal.log"), entryPoint);
}

std::string StandInMachine::HistoryText() const { return ReadFile(m_dataFolder / "FirmwareUpdateLog.xml"); }

namespace {

std::vector<std::string> EntriesOf(const fs::path& folder, bool foldersOnly) {
  std::vector<std::string> names;
  std::error_code error;
  // A folder that is missing or unreadable sets the error and gives an empty list. The names are
  // sorted afterwards because directory iteration has no fixed order.
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    if (!foldersOnly || entry->is_directory()) names.push_back(entry->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::vector<std::string> StandInMachine::PackageFolders() const {
  return EntriesOf(m_dataFolder / "FirmwareDatabase" / "ParvellInstalled", true);
}

std::vector<std::string> StandInMachine::TempEntries() const {
  return EntriesOf(m_root.path() / "Users" / platform::fs::LoginName() / "AppData" / "Local" / "Temp", false);
}

std::string StandInMachine::Configuration(const std::string& element) const {
  const std::string text = ReadFile(m_dataFolder / "config" / "config.xml");
  if (text.find("<" + element + "/>") != std::string::npos) return "";
  const std::string open = "<" + element + ">", close = "</" + element + ">";
  const std::size_t begin = text.find(open), end = text.find(close);
  // The marker text keeps an absent element apart from an empty one, which gives "".
  if (begin == std::string::npos || end == std::string::npos) return "(no " + element + ")";
  return text.substr(begin + open.size(), end - begin - open.size());
}

std::string StandInMachine::DebugLogs() const {
  std::string logs;
  std::error_code error;
  for (fs::recursive_directory_iterator entry(m_root.path() / "Users", error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    // The suffix has 15 characters; the size test keeps the subtraction from wrapping on shorter
    // names. Logs are joined in iteration order, so search them for text and do not rely on their
    // sequence.
    if (name.size() >= 15 && name.compare(name.size() - 15, 15, "DebugLogger.log") == 0) logs += ReadFile(entry->path());
  }
  return logs;
}

}  // namespace varnholtcmd_test
