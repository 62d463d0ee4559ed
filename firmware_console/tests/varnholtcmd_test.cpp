// Varnholtcmd end to end, as a user runs it: the real program and firmware library, the
// simulated modem and the download library stand-in, one table of command lines per topic with
// their exit codes and the lines of standard output that matter.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <ostream>

#include "platform/fs/paths.h"
#include "platform/ipc/named_objects.h"
#include "platform/kernel_object.h"
#include "stand_in_machine.h"
#include "testing/stand_in_root.h"

namespace varnholtcmd_test {
namespace {

namespace fs = std::filesystem;

const fs::path kProgramFolder = platform::fs::ProgramFolder();  // Varnholtcmd is built beside the tests
constexpr int kStopped = 255;  // exit -1

// The codes 262 and 01 together match the default modem's provider ID 26201, so these images suit
// its SIM. Without a file name, version 1234.12_35 gives telekom_1234.12_35.fls, which keeps
// images of different versions apart within a package.
ImageSpec Telekom(const std::string& version, const std::string& file = "") {
  return {file.empty() ? "telekom_" + version + ".fls" : file, version, "262", "01"};
}

// The last two members have defaults, so a row can end after the texts it expects. The name
// appears only in failure messages.
struct Row {
  const char* name;
  std::vector<std::string> arguments;
  std::string input;
  int code;
  std::vector<std::string> says;     // each must be in standard output
  std::vector<std::string> neverSays = {};
  std::function<void(StandInMachine&)> then = {};  // further checks after the run
};

// Runs the rows one after another on the machine; each row sees what the rows before it did.
void RunRows(StandInMachine& machine, const std::vector<Row>& rows) {
  // The checks are EXPECTs, so a failed row does not stop the table; the rows after it then work
  // on whatever state it left, and the first failure is the one to look at.
  for (const Row& row : rows) {
    const RunResult result = machine.Run(row.arguments, row.input);
    EXPECT_EQ(result.code, row.code) << row.name << "\n" << result.out;
    for (const std::string& text : row.says) {
      EXPECT_NE(result.out.find(text), std::string::npos) << row.name << ": missing \"" << text << "\"\n" << result.out;
    }
    for (const std::string& text : row.neverSays) {
      EXPECT_EQ(result.out.find(text), std::string::npos) << row.name << ": says \"" << text << "\"\n" << result.out;
    }
    // Called before the next row runs, so counts taken here cover the runs up to and including
    // this one.
    if (row.then) row.then(machine);
  }
}

std::string Arg(const fs::path& path) { return path.string(); }

const std::string kUsage = "Usage: Varnholtcmd option [argument]";
// Not tied to an exit code: rows expect this line with code 0 as well as with 3 and 255.
const std::string kStop = "Varnholtcmd has stopped.";

// The order of the rows matters. The list is read while it is still empty, the refused forms of -a
// come next, and only then is a package added, so the later -l and -m rows also show that nothing
// else got in.
TEST(Varnholtcmd, InformationListAndPackages) {
  StandInMachine machine(kProgramFolder);
  machine.Install();
  machine.InstallModem({});
  const fs::path package = machine.MakePackage("telekom.flz", {Telekom("1234.12_35")});
  // Used only as the second file of the refused call, which must add neither package.
  const fs::path other = machine.MakePackage("other.flz", {Telekom("1234.12_36")});
  // In the -l row the blank line directly after image 1 shows that the list ends there. The -a row
  // stops at one line break because more text follows its list.
  RunRows(machine, {
      {"no arguments", {}, "", 0, {kUsage, "-a package.flz", "Exit codes of -f"}},
      {"-i", {"-i"}, "", 0,
       {"Modem\n", "  Model:           KM7360\n", "  Firmware:        KM7360_ABCDEH1.1234.12_34\n",
        "  IMEI:            356938035643809\n", "SIM\n", "  Provider:        Telekom\n", "  Country:         Germany\n",
        "  Provider ID:     26201\n"}},
      {"-l with nothing installed", {"-l"}, "", 0, {"No firmware images are installed."}},
      {"-a without a file", {"-a"}, "", 0, {kUsage}},
      {"-a with two files", {"-a", Arg(package), Arg(other)}, "", 0, {kUsage}, {"was added"}},
      {"-a with a file that is no package", {"-a", Arg(machine.root() / "nothing.zip")}, "", 0,
       {"nothing.zip was not added"}},
      {"-a", {"-a", Arg(package)}, "", 0,
       {"  1     Telekom1234.12_35     OPERATOR_X\n", Arg(package) + " was added; the installed images are listed"}},
      {"-l", {"-l"}, "", 0, {"  1     Telekom1234.12_35     OPERATOR_X\n\n"}},
      {"-m", {"-m"}, "", 0, {"  1     Telekom1234.12_35     OPERATOR_X\n"}},
      {"upper-case -F", {"-F", Arg(package)}, "", 0, {kUsage}},
  });
}

TEST(Varnholtcmd, PickRemoveAndUpdateFromTheList) {
  StandInMachine machine(kProgramFolder);
  machine.Install();
  machine.InstallModem({});
  const fs::path package = machine.MakePackage("telekom.flz", {Telekom("1234.12_35"), Telekom("1234.12_33")});
  // Stops the test at once, because the rows below have nothing to choose from without these two
  // images.
  ASSERT_EQ(machine.Run({"-a", Arg(package)}).code, 0);
  // One reset call in the journal is taken as one download. The journal is not cleared between
  // rows, so the expected counts are running totals: 1 after the first update, still 1 after both
  // refusals, 2 after the confirmed step down.
  const auto downloads = [](StandInMachine& m) { return m.LibraryCalls("_TRUV_DL_force_target_reset").size(); };
  RunRows(machine, {
      {"-u to the newer image", {"-u"}, "2\n", 0,
       {"Enter the number of the image to put on the modem: ", "Updating the firmware: 100%",
        "The modem now has the Telekom firmware 1234.12_35."},
       {},
       [&](StandInMachine& m) {
         // The update must download once and leave one history entry, unlike -f, which leaves
         // none.
         EXPECT_EQ(downloads(m), 1u);
         EXPECT_EQ(LinesWith(m.HistoryText(), "<Firmware ").size(), 1u);
       }},
      {"-i shows the new firmware", {"-i"}, "", 0, {"  Firmware:        KM7360_ABCDEH1.1234.12_35\n"}},
      // The modem's own firmware now heads the list: the older image is number 2.
      {"-u to an older image, answered n", {"-u"}, "2\nn\n", 0,
       {"The Telekom firmware 1234.12_33 is for another provider or is not newer"}, {"now has"},
       [&](StandInMachine& m) { EXPECT_EQ(downloads(m), 1u); }},
      {"-u to an older image, answer missing", {"-u"}, "2\n", 0, {"Type Y to put it on the modem anyway"}, {"now has"},
       [&](StandInMachine& m) { EXPECT_EQ(downloads(m), 1u); }},
      {"-u to an older image, answered Y", {"-u"}, "2\nY\n", 0, {"The modem now has the Telekom firmware 1234.12_33."},
       {},
       [&](StandInMachine& m) { EXPECT_EQ(downloads(m), 2u); }},
      {"-u with a number beyond the list", {"-u"}, "9\n", 0,
       {"There is no image with that number. Run the command again and enter a number from 1 to 2.", kStop}},
      {"-u with no answer at all", {"-u"}, "", 0, {"enter a number from 1 to 2.", kStop}},
      {"-u with a word", {"-u"}, "two\n", 0, {"enter a number from 1 to 2.", kStop}},
      {"-d the modem's own image, listed first", {"-d"}, "1\n", 0,
       {"  1     Telekom1234.12_33     OPERATOR_X\n  2     Telekom1234.12_35", "The Telekom firmware 1234.12_33 was removed."}},
      {"-l after -d", {"-l"}, "", 0, {"  1     Telekom1234.12_35     OPERATOR_X\n\n"}, {"1234.12_33"}},
  });
}

// The preparation gets the image path and the program folder by reference, so a row can point the
// run at another file or another installation as well as change the machine.
struct FlashRow {
  const char* name;
  // Changes the machine, the image file to flash or the folder the program runs from.
  std::function<void(StandInMachine&, fs::path& image, fs::path& folder)> prepare;
  int code;
  std::vector<std::string> says;
  std::function<void(StandInMachine&)> then = {};
};

// An installation folder like the build's, without the download library.
fs::path CopyWithoutDownloadLibrary(const StandInMachine& machine) {
  // The copy lies under the machine's root, next to the files of that run. Use it once per
  // machine: fs::copy without options fails on files that already exist.
  const fs::path copy = machine.root() / "installation";
  fs::create_directories(copy);
  for (const auto& entry : fs::directory_iterator(kProgramFolder)) {
    const std::string name = entry.path().filename().string();
    // Looking for ".so" anywhere in the name also takes libraries with a version after the suffix.
    const bool library = name.rfind("lib", 0) == 0 && name.find(".so") != std::string::npos;
    // Only what a run needs is taken from the build folder, which also holds the tests. Leaving
    // out libWexbrand.so alone makes it the single difference from a complete installation.
    if ((library && name != "libWexbrand.so") || name == "Varnholtcmd" || name == "Installer.xml") {
      fs::copy(entry.path(), copy / name);
    }
  }
  fs::copy(kProgramFolder / "Data", copy / "Data", fs::copy_options::recursive);
  return copy;
}

// Covers the exit codes of -f: 0 for success, 1 for a failed download, a missing library, an
// unusable file or no file argument, 2 for a connected modem, 3 for no modem and 4 for an image of
// another model.
TEST(Varnholtcmd, FlashFromAFile) {
  const auto nothing = [](StandInMachine&, fs::path&, fs::path&) {};
  const std::vector<FlashRow> rows = {
      {"success", nothing, 0, {"\rUpdating the firmware: 0%", "\rUpdating the firmware: 100%"},
       [](StandInMachine& m) {
         // A second run has to ask the modem, since the output of the flash itself does not prove
         // that the firmware changed. This also uses the original program folder, whatever folder
         // the row chose.
         EXPECT_NE(m.Run({"-i"}).out.find("  Firmware:        KM7360_ABCDEH1.1234.12_35\n"), std::string::npos);
         // A file flashed without the provider check is not an update the history records.
         EXPECT_TRUE(LinesWith(m.HistoryText(), "<Firmware ").empty());
         EXPECT_EQ(m.LibraryCalls("_TRUV_DL_force_target_reset").size(), 1u);
       }},
      {"an item download failing",
       [](StandInMachine& m, fs::path&, fs::path&) {
         // Makes the item download call report code 1, so the failure comes from within the flash
         // and not from the checks before it.
         m.ScriptDownloadLibrary(
             R"({"results": {"_TRUV_DL_download_fls_file": {"code": 1, "status": "Flash write failed"}}})");
       },
       1, {}},
      {"download library missing",
       [](StandInMachine& m, fs::path&, fs::path& folder) { folder = CopyWithoutDownloadLibrary(m); }, 1, {}},
      {"empty file",
       [](StandInMachine& m, fs::path& image, fs::path&) {
         // The images folder already exists, because the loop made flash.fls in it before calling
         // this.
         image = m.root() / "images" / "empty.fls";
         std::ofstream(image).flush();
       },
       1, {},
       [](StandInMachine& m) {
         // Neither call may be in the journal: an empty file has to be refused before the library
         // is set up or a port opened.
         EXPECT_TRUE(m.LibraryCalls("_TRUV_DL_set_dll_parameter").empty());
         EXPECT_TRUE(m.LibraryCalls("_TRUV_DL_open_comm_port").empty());
       }},
      {"device connected", [](StandInMachine& m, fs::path&, fs::path&) { m.InstallModem({.connected = true}); }, 2,
       {}},
      {"no device", [](StandInMachine& m, fs::path&, fs::path&) { m.InstallModem({.present = false}); }, 3,
       {"No modem found.", kStop}},
      {"an image for another model",
       [](StandInMachine& m, fs::path& image, fs::path&) {
         // The switch is set in the installed config.xml, so this relies on the loop having called
         // Install() first.
         m.SetConfiguration("EnforceModuleCompatibility", "true");
         ImageSpec other = Telekom("1234.12_35", "other_model.fls");
         // The modem is a KM7360, so this image differs from it in the model and not in version or
         // provider.
         other.model = "KM7560_ABCDEH1";
         image = m.MakeImage(m.root() / "images", other);
       },
       4, {},
       [](StandInMachine& m) { EXPECT_TRUE(m.LibraryCalls("_TRUV_DL_set_dll_parameter").empty()); }},
  };
  for (const FlashRow& row : rows) {
    // A machine for each row keeps journals, histories and flashed firmware from carrying over, so
    // the counts here start from zero, unlike those in the tables that share a machine.
    StandInMachine machine(kProgramFolder);
    machine.Install();
    machine.InstallModem({});
    fs::path image = machine.MakeImage(machine.root() / "images", Telekom("1234.12_35", "flash.fls"));
    fs::path folder = kProgramFolder;
    // Runs after the defaults are in place, so a row states only its difference, such as a second
    // InstallModem() that replaces the first modem.
    row.prepare(machine, image, folder);
    const RunResult result = machine.RunFrom(folder, {"-f", Arg(image)});
    EXPECT_EQ(result.code, row.code) << row.name << "\n" << result.out;
    for (const std::string& text : row.says) {
      EXPECT_NE(result.out.find(text), std::string::npos) << row.name << ": missing \"" << text << "\"\n" << result.out;
    }
    if (row.then) row.then(machine);
  }
  // Without a file -f prints the usage and returns 1, where -a without a file returns 0. No modem
  // is installed here, so the answer must not depend on one.
  StandInMachine machine(kProgramFolder);
  machine.Install();
  const RunResult usage = machine.Run({"-f"});
  EXPECT_EQ(usage.code, 1);
  EXPECT_NE(usage.out.find(kUsage), std::string::npos);
}

TEST(Varnholtcmd, StopsWithoutConfigurationOrWhenAlreadyRunning) {
  // Install() is left out on purpose, so the modem is there but config.xml is not. The run must
  // end with 255 and print nothing.
  StandInMachine unconfigured(kProgramFolder);
  unconfigured.InstallModem({});
  const RunResult missing = unconfigured.Run({"-i"});
  EXPECT_EQ(missing.code, kStopped);
  EXPECT_EQ(missing.out, "");

  StandInMachine machine(kProgramFolder);
  machine.Install();
  machine.InstallModem({});
  // The mutex plays the other instance. It has to be created after the machine, whose constructor
  // sets the namespace that both this process and the program started from it use; otherwise the
  // two would not meet.
  HANDLE other = platform::ipc::CreateMutex(false, "Local\\DCD09742-44A6-5115-23AA-8FAC9BC3F7EB");
  ASSERT_NE(other, nullptr);
  const RunResult second = machine.Run({"-i"});
  // Closed before the last run below, which must then succeed; that shows the refusal came from
  // the mutex alone.
  platform::CloseHandle(other);
  EXPECT_EQ(second.code, kStopped);
  // The whole output is compared, so an extra line, such as modem details printed before the stop,
  // fails the test too.
  EXPECT_EQ(second.out,
            "Varnholtcmd is already running.\nWait until the other Varnholtcmd has finished, then try again.\n\n" + kStop +
                "\n");
  EXPECT_EQ(machine.Run({"-i"}).code, 0);  // the other instance has gone
}

// A named-object folder the program cannot use (here something else planted where it would be)
// is not another instance: the run says what stands in the way.
TEST(Varnholtcmd, AnUnusableNamedObjectFolderIsNotAnotherInstance) {
  StandInMachine machine(kProgramFolder);
  machine.Install();
  machine.InstallModem({});
  // A runtime folder of its own keeps the planted object away from the real one. The folder is
  // declared before the variable that names it and so outlives it.
  const korvo::testing::ScopedTempFolder runtime("varnholtcmd-runtime-");
  const korvo::testing::ScopedEnv runtimeFolder("XDG_RUNTIME_DIR", runtime.path().string());
  // A FIFO takes the place where the folder would be. This is an ASSERT because without the
  // obstacle the run below would simply work and prove nothing.
  ASSERT_EQ(mkfifo((runtime.path() / "korvo").c_str(), 0600), 0);
  const RunResult blocked = machine.Run({"-i"});
  EXPECT_EQ(blocked.code, kStopped);
  // The code is the same 255 as for a second instance, so only the exact text tells the two cases
  // apart.
  EXPECT_EQ(blocked.out, "Varnholtcmd cannot check for another instance: named-object folder " +
                             (runtime.path() / "korvo").string() + " cannot be used: it is not a folder\n\n" + kStop +
                             "\n");
}

// The history count is the total after the run and includes an entry written beforehand. The row
// with an earlier generic update therefore expects 2, the prepared entry plus the new one, while
// rows that update without one expect 1 and rows that only report expect 0.
struct RecommendationRow {
  const char* name;
  ModemSpec modem;
  std::vector<ImageSpec> images;  // installed as one package
  std::string historyFirmware;    // the firmware of the device's history entry for the generic provider
  std::vector<std::string> arguments;
  std::vector<std::string> says;
  std::vector<std::string> neverSays = {};
  int historyEntriesAfter = 0;
};

// Only the firmware changes; the SIM and provider stay at the defaults, so the images for 262 and
// 01 still match.
ModemSpec OnVersion(const std::string& version) {
  ModemSpec modem;
  modem.firmware = "KM7360_ABCDEH1." + version;
  return modem;
}

// One row a test: each makes a machine of its own, installs a package and flashes, which takes a
// while under the sanitizers on a loaded machine.
const std::vector<RecommendationRow>& RecommendationRows() {
  // The codes 000 and 000 mark the generic provider, here and in the history entry that the test
  // writes.
  const ImageSpec generic{"generic.fls", "1234.12_35", "000", "000"};
  // Same country as the SIM but another network, 02 instead of 01. Its version equals the modem's
  // in the rows that use it, so the firmware counts as installed although no image suits the SIM.
  const ImageSpec vodafone{"vodafone.fls", "1234.12_34", "262", "02"};
  ModemSpec noSim;
  // An empty subscriber number is what makes the SIM absent; the provider fields keep their
  // defaults.
  noSim.imsi = "";
  // The cases differ in how the modem's version relates to the images. With 1234.12_35 as the
  // newest, a modem on 34 is behind, one on 35 is right, and one on 30 matches none of them. The
  // type 7 row repeats the type 2 setup and adds only the history entry, so the entry alone
  // changes the message.
  static const std::vector<RecommendationRow> rows = {
      {"type 3: a newer image for the SIM", OnVersion("1234.12_34"), {Telekom("1234.12_34"), Telekom("1234.12_35")}, "",
       {"-s"},
       {"A newer firmware for Telekom is available.\n\nPutting firmware 1234.12_35 on the modem.",
        "The modem now has the Telekom firmware 1234.12_35."},
       {},
       1},
      {"type 1: the right firmware", OnVersion("1234.12_35"), {Telekom("1234.12_35")}, "", {"-s"},
       {"The modem already has the recommended firmware for Telekom."}, {"Putting"}},
      {"type 2: a firmware the SIM's images do not have", OnVersion("1234.12_30"),
       {Telekom("1234.12_34"), Telekom("1234.12_35")}, "", {"-s"},
       {"The modem's firmware is not among the images for Telekom; the recommended image follows.",
        "The modem now has the Telekom firmware 1234.12_35."},
       {},
       1},
      {"type 7: last updated to a generic firmware", OnVersion("1234.12_30"),
       {Telekom("1234.12_34"), Telekom("1234.12_35")}, "KM7360_ABCDEH1.1234.12_30", {"-s"},
       {"was last updated to a generic firmware; the recommended image follows.",
        "The modem now has the Telekom firmware 1234.12_35."},
       {},
       2},
      {"type 6: only a generic image", OnVersion("1234.12_34"), {generic}, "", {"-s"},
       {"No firmware image for Telekom is installed; the generic firmware follows.",
        "The modem now has the Generic firmware 1234.12_35."},
       {},
       1},
      {"type 2 without an image for the SIM", OnVersion("1234.12_34"), {vodafone}, "", {"-s"},
       {"The modem's firmware is installed, but no image is listed for this SIM.\n\nThere is no firmware "
        "recommendation for this modem and SIM."},
       {"Putting"}},
      {"type 0: nothing installed", OnVersion("1234.12_34"), {}, "", {"-s"},
       {"There is no firmware recommendation for this modem and SIM."}, {"Putting"}},
      {"no SIM", noSim, {Telekom("1234.12_35")}, "", {"-s"}, {"The modem has no SIM card.", kStop}, {"Putting"}},
      {"-m without images for the SIM", OnVersion("1234.12_34"), {vodafone}, "", {"-m"},
       {"No installed firmware image suits the Telekom SIM."}},
      {"-m, newest first", OnVersion("1234.12_34"), {Telekom("1234.12_34"), Telekom("1234.12_35")}, "", {"-m"},
       {"  1     Telekom1234.12_35     OPERATOR_X\n  2     Telekom1234.12_34     OPERATOR_X\n"}},
  };
  return rows;
}

// Google Test finds this through the row type's namespace and prints the name; without it a
// failure would show the row as raw bytes.
void PrintTo(const RecommendationRow& row, std::ostream* out) { *out << row.name; }

class Recommendations : public ::testing::TestWithParam<RecommendationRow> {};

TEST_P(Recommendations, AndMatchingImages) {
  const RecommendationRow& row = GetParam();
  StandInMachine machine(kProgramFolder);
  machine.Install();
  machine.InstallModem(row.modem);
  // A row without images skips -a altogether, so its database stays as Install() made it, with
  // empty folders.
  if (!row.images.empty()) {
    ASSERT_EQ(machine.Run({"-a", Arg(machine.MakePackage("images.flz", row.images))}).code, 0) << row.name;
  }
  if (!row.historyFirmware.empty()) {
    // The IMEI has to be the one InstallModem() gives the modem, or the entry would be for a
    // different device.
    machine.WriteHistory("356938035643809", row.historyFirmware, "000", "000");
  }
  const RunResult result = machine.Run(row.arguments);
  // These commands return 0 in each row, even when there is no SIM or no recommendation, so the
  // texts carry the result.
  EXPECT_EQ(result.code, 0) << row.name << "\n" << result.out;
  for (const std::string& text : row.says) {
    EXPECT_NE(result.out.find(text), std::string::npos) << row.name << ": missing \"" << text << "\"\n" << result.out;
  }
  for (const std::string& text : row.neverSays) {
    EXPECT_EQ(result.out.find(text), std::string::npos) << row.name << ": says \"" << text << "\"\n" << result.out;
  }
  // Catches an update that was made but not announced, or announced but not recorded. A history
  // file that was never written counts as 0 entries.
  EXPECT_EQ(LinesWith(machine.HistoryText(), "<Firmware ").size(), static_cast<std::size_t>(row.historyEntriesAfter))
      << row.name;
}

// Row names become part of the test names and must stay distinct after the conversion: "type 1:
// the right firmware" turns into type_1__the_right_firmware.
INSTANTIATE_TEST_SUITE_P(Varnholtcmd, Recommendations, ::testing::ValuesIn(RecommendationRows()),
                         [](const auto& info) { return TestNameOf(info.param.name); });

}  // namespace
}  // namespace varnholtcmd_test
