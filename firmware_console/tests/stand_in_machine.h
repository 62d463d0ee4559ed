// A machine for Varnholtcmd as a user meets it: a fresh stand-in root with the installation's
// configuration and firmware database folders, a simulated modem scripted in the root, images
// in the download library stand-in's format, packages made with python3's zipfile, and the
// program itself run as a separate process.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "testing/stand_in_root.h"

namespace varnholtcmd_test {

struct ImageSpec {
  std::string file;     // the .fls file name
  std::string version;  // e.g. "1234.12_35"
  std::string mcc;
  std::string mnc;
  std::string model = "KM7360_ABCDEH1";
};

struct ModemSpec {
  bool present = true;
  std::string firmware = "KM7360_ABCDEH1.1234.12_34";
  std::string providerId = "26201";
  std::string providerName = "Telekom";
  std::string imsi = "262011234567890";
  bool connected = false;
};

struct RunResult {
  int code = 0;  // the exit status as the shell reports it (-1 is 255); kHung when it was killed
  std::string out;
};

// The code of a run that did not end within its limit (and was killed).
inline constexpr int kHung = -1000;

// One entry of a zip archive: a file with its content, or a folder (a name ending in "/").
struct ZipEntry {
  std::string name;
  std::string content;
};

class StandInMachine {
 public:
  // `programFolder` holds Varnholtcmd and its libraries, as an installation folder does.
  explicit StandInMachine(std::filesystem::path programFolder);

  // The configuration, the database folders, a flash driver (so loading reboots nothing).
  void Install();
  void InstallModem(const ModemSpec& modem);
  // Sets one element of the installed config.xml.
  void SetConfiguration(const std::string& element, const std::string& value);
  // Writes the download library stand-in's script (JSON) into the root.
  void ScriptDownloadLibrary(const std::string& json);

  std::filesystem::path MakeImage(const std::filesystem::path& folder, const ImageSpec& image);
  // The bytes of an image file in the download library stand-in's format.
  static std::string ImageBytes(const ImageSpec& image);
  // A .flz package holding the images and their FLSInformation.xml.
  std::filesystem::path MakePackage(const std::string& name, const std::vector<ImageSpec>& images);
  // A zip archive (made with python3's zipfile) with the entries in order, under packages/.
  std::filesystem::path MakeZip(const std::string& name, const std::vector<ZipEntry>& entries);
  // A folder an import that died leaves (in ParvellInstalled or the user's Temp): its files, and
  // the mark of a process that has ended (the firmware database's test peer makes it and exits).
  // False when the mark could not be made.
  bool LeaveFolderOfADeadImport(const std::filesystem::path& folder, const std::string& content);
  // The record a -m or -s run keeps beside config.xml while its folder is set, as a run that was
  // killed leaves it: made by a process that has ended.
  void LeaveRecordOfAKilledRun(const std::string& set, const std::string& replaced);
  // The update history, written as the engine writes it: one Firmware entry per update.
  void WriteHistory(const std::string& imei, const std::string& version, const std::string& mcc,
                    const std::string& mnc);

  // Runs the program to its end, or kills it after two minutes (kHung): a hang fails the test
  // instead of stopping it.
  RunResult Run(const std::vector<std::string>& arguments, const std::string& input = "") const;
  // Runs from `folder` instead of the program folder (a copy of the installation).
  RunResult RunFrom(const std::filesystem::path& folder, const std::vector<std::string>& arguments,
                    const std::string& input = "") const;

  // The download library stand-in's journal lines that begin with the entry point.
  std::vector<std::string> LibraryCalls(const std::string& entryPoint) const;
  std::string HistoryText() const;
  // What a run leaves on disk: the package folders of ParvellInstalled, the entries of the
  // user's Temp folder, an element's text in config.xml, and the debug logs of the programs.
  std::vector<std::string> PackageFolders() const;
  std::vector<std::string> TempEntries() const;
  std::string Configuration(const std::string& element) const;
  std::string DebugLogs() const;
  const std::filesystem::path& root() const { return m_root.path(); }
  const std::filesystem::path& dataFolder() const { return m_dataFolder; }
  const std::filesystem::path& programFolder() const { return m_programFolder; }

 private:
  korvo::testing::ScopedTempRoot m_root;
  // Named objects of its own: machines of parallel tests never meet in the single-instance mutex.
  korvo::testing::ScopedEnv m_namespace;
  std::filesystem::path m_programFolder;
  std::filesystem::path m_dataFolder;  // the all-users data folder of the installation
};

// Lines of `text` that contain `part`.
std::vector<std::string> LinesWith(const std::string& text, const std::string& part);

// A table row's name as a test name: letters and digits kept, everything else "_".
std::string TestNameOf(const std::string& rowName);

}  // namespace varnholtcmd_test
