// Varnholtcmd end to end on input that is not what it should be: a folder, a FIFO or an odd
// package where a file is expected, a list naming a folder, a custom database folder left
// behind, progress texts out of range, an image for another model. One row per case: the
// input, the exit code, the line printed, and what is on disk afterwards. No row may abort,
// hang or leave anything behind: no working folder in Temp, no custom database folder in
// config.xml, no package folder that no list names.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/fs/paths.h"
#include "stand_in_machine.h"

namespace varnholtcmd_test {
namespace {

namespace fs = std::filesystem;

const fs::path kProgramFolder = platform::fs::ProgramFolder();  // Varnholtcmd is built beside the tests
// Spliced between two raw-string pieces of the JSON script in the progress row, so it must hold no
// quote or backslash.
const std::string kRawMode = "  - Sending data. (USB RAW mode)";

// The codes 262 and 01 are the same as the defaults of Listed(), so an image made here and a list
// row made there agree unless a row changes one of them.
ImageSpec Telekom(const std::string& file, const std::string& version = "1234.12_35") {
  return {file, version, "262", "01"};
}

// The rows go in as they are, so a case can also pass a row that Listed() would not make, such as
// one without an MCC.
std::string List(const std::string& images) {
  return "<?xml version=\"1.0\"?>\n<FLSImageList>\n" + images + "</FLSImageList>\n";
}

// The name is not escaped: one holding &, < or a quote would make the list unreadable as XML.
std::string Listed(const std::string& name, const std::string& mcc = "262", const std::string& mnc = "01") {
  return "  <FLSImage name=\"" + name + "\"><MCC>" + mcc + "</MCC><MNC>" + mnc + "</MNC></FLSImage>\n";
}

// A file of the machine's root with the content.
fs::path FileOf(StandInMachine& m, const std::string& relative, const std::string& content) {
  // The path must be relative: joined with an absolute one, operator/ would drop the root and the
  // file would land outside the machine.
  const fs::path path = m.root() / relative;
  fs::create_directories(path.parent_path());
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the program under test can open it.
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

// A folder holding a good image and a list that also names a folder of its own.
fs::path FolderListingASubFolder(StandInMachine& m, const fs::path& folder) {
  m.MakeImage(folder, Telekom("good.fls"));
  fs::create_directories(folder / "sub");
  // The folder's row stands before the good one: a reader that gave up at the first bad entry
  // would never reach good.fls, which the case expects to see listed.
  std::ofstream(folder / "FLSInformation.xml") << List(Listed("sub") + Listed("good.fls"));
  return folder;
}

// One case. The test body, not the row, starts the run that is judged; prepare sets the scene and
// returns the arguments, though it may run the program beforehand to get there.
struct Row {
  const char* name;
  // Makes the machine ready and gives the arguments of the run.
  std::function<std::vector<std::string>(StandInMachine&)> prepare;
  // Given to the run as its console input; only a verb that asks something needs more than an
  // empty text.
  std::string input;
  int code;
  // Each text must appear somewhere in the output. Their order is not checked, and an empty list
  // demands nothing.
  std::vector<std::string> says;
  std::size_t packageFolders;  // in ParvellInstalled afterwards
  // Further checks after the common ones, with the machine still in place, so they may run the
  // program again. Left out, it is an empty function that the test body skips.
  std::function<void(StandInMachine&, const RunResult&)> then = {};
};

// Built once, on the first call. The lambdas capture nothing and run only when their test does, so
// building the table touches no machine.
const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
      {"-f a folder",
       [](StandInMachine& m) {
         // The folder carries the ending of an image, so only a look at what it is, not at its
         // name, can refuse it.
         fs::create_directories(m.root() / "images" / "folder.fls");
         return std::vector<std::string>{"-f", (m.root() / "images" / "folder.fls").string()};
       },
       "", 1, {"folder.fls cannot be put on the modem: it is a folder.", "Varnholtcmd has stopped."}, 0,
       [](StandInMachine& m, const RunResult&) { EXPECT_TRUE(m.LibraryCalls("_TRUV_DL_get_sys_version").empty()); }},
      {"-f a FIFO",
       [](StandInMachine& m) {
         fs::create_directories(m.root() / "images");
         // Nobody opens the other end, so a plain blocking open for reading would wait without
         // end. The case passes only if the program finds out what the path is without such an
         // open.
         EXPECT_EQ(::mkfifo((m.root() / "images" / "pipe.fls").c_str(), 0600), 0);
         return std::vector<std::string>{"-f", (m.root() / "images" / "pipe.fls").string()};
       },
       "", 1, {"pipe.fls cannot be put on the modem: it is not a regular file."}, 0,
       [](StandInMachine& m, const RunResult&) {
         // The single-instance lock went with the run: the next one is not refused.
         EXPECT_EQ(m.Run({"-i"}).code, 0);
       }},
      {"-f an empty file",
       [](StandInMachine& m) { return std::vector<std::string>{"-f", FileOf(m, "images/empty.fls", "").string()}; },
       "", 1, {"empty.fls cannot be put on the modem: it is empty."}, 0},
      {"-a a package whose list names one of its folders",
       [](StandInMachine& m) {
         // The entry name ending in a slash makes sub a folder inside the package. The list names
         // it first and good.fls second; the image still has to be added as number 1, in one
         // package folder.
         return std::vector<std::string>{
             "-a", m.MakeZip("folder.flz", {{"good.fls", StandInMachine::ImageBytes(Telekom("good.fls"))},
                                            {"sub/", ""},
                                            {"FLSInformation.xml", List(Listed("sub") + Listed("good.fls"))}})
                       .string()};
       },
       "", 0, {"  1     Telekom1234.12_35     OPERATOR_X\n", "folder.flz was added"}, 1,
       [](StandInMachine& m, const RunResult&) {
         // The user sees only that the package was added; that one of its entries was passed over,
         // and why, is looked for in the debug log.
         EXPECT_NE(m.DebugLogs().find("sub refused: it is a folder"), std::string::npos);
       }},
      {"-a a package whose list names only a folder",
       [](StandInMachine& m) {
         // With the folder refused, no image is left, so the whole package is turned down and no
         // package folder stays. The exit code is still 0: here -a tells of a refusal by its text
         // alone.
         return std::vector<std::string>{
             "-a", m.MakeZip("only_folder.flz", {{"sub/", ""}, {"FLSInformation.xml", List(Listed("sub"))}}).string()};
       },
       "", 0, {"only_folder.flz was not added"}, 0},
      {"-m a folder whose list names a sub-folder",
       [](StandInMachine& m) {
         // The folder lies outside ParvellInstalled, so the count of package folders stays 0
         // although an image is listed from it.
         return std::vector<std::string>{"-m", FolderListingASubFolder(m, m.root() / "custom").string()};
       },
       "", 0, {"  1     Telekom1234.12_35     OPERATOR_X\n"}, 0,
       [](StandInMachine& m, const RunResult&) {
         // The installed database is used again at once.
         EXPECT_NE(m.Run({"-l"}).out.find("No firmware images are installed."), std::string::npos);
       }},
      {"-m a folder whose list is a FIFO",
       [](StandInMachine& m) {
         fs::create_directories(m.root() / "custom");
         // The list itself is the FIFO here. The verb has to treat the folder as one without a
         // suitable image and end with 0 instead of waiting for a writer.
         EXPECT_EQ(::mkfifo((m.root() / "custom" / "FLSInformation.xml").c_str(), 0600), 0);
         return std::vector<std::string>{"-m", (m.root() / "custom").string()};
       },
       "", 0, {"No installed firmware image suits the Telekom SIM."}, 0},
      {"-a a FIFO",
       [](StandInMachine& m) {
         fs::create_directories(m.root() / "packages");
         EXPECT_EQ(::mkfifo((m.root() / "packages" / "pipe.flz").c_str(), 0600), 0);
         return std::vector<std::string>{"-a", (m.root() / "packages" / "pipe.flz").string()};
       },
       "", 0, {"pipe.flz was not added"}, 0},
      {"a custom folder left by a killed -m",
       [](StandInMachine& m) {
         // The configuration and the record of the killed run name the same folder. That match is
         // what lets the next start take the setting back; the row in data_safety_test.cpp where
         // the two differ shows the setting being kept.
         const std::string custom = FolderListingASubFolder(m, m.root() / "custom").string();
         m.SetConfiguration("CustomFirmwareDatabase", custom);
         m.LeaveRecordOfAKilledRun(custom, "");
         return std::vector<std::string>{"-a", m.MakePackage("telekom.flz", {Telekom("telekom.fls", "1234.12_36")}).string()};
       },
       "", 0, {"  1     Telekom1234.12_36     OPERATOR_X\n", "telekom.flz was added"}, 1,
       [](StandInMachine& m, const RunResult& run) {
         // The custom folder holds version 1234.12_35 and the new package 1234.12_36, so the older
         // number in the output could only come from the folder that should no longer be in use.
         EXPECT_EQ(run.out.find("1234.12_35"), std::string::npos) << "the custom folder was listed";
         EXPECT_NE(m.DebugLogs().find("was left by a run that ended"), std::string::npos);
       }},
      {"progress texts out of range",
       [](StandInMachine& m) {
         // Four progress values and what is odd about them: 99999999999999999999 does not fit in
         // 64 bits, -5 is below the range, 2147483648 is one more than a signed 32-bit integer
         // holds, and 100 is the only one that may be shown as it is.
         m.ScriptDownloadLibrary(R"({"callbacks": {"default": [[4, ")" + kRawMode +
                                 R"("], [2, "99999999999999999999"], [2, "-5"], [2, "2147483648"], [2, "100"]]}})");
         return std::vector<std::string>{"-f", m.MakeImage(m.root() / "images", Telekom("flash.fls")).string()};
       },
       "", 0, {"\rUpdating the firmware: 100%"}, 0,
       [](StandInMachine&, const RunResult& run) {
         const std::string shown = "Updating the firmware: ";
         int count = 0;
         // Walks through every progress text in the output; searching on from at + 1 keeps the
         // same one from being found twice.
         for (std::size_t at = run.out.find(shown); at != std::string::npos; at = run.out.find(shown, at + 1), ++count) {
           // Cuts out what stands between the heading and the next percent sign. If the heading
           // starts at 0 it is 23 characters long and the sign of "100%" is at 26, so 26 - 0 - 23
           // = 3 characters are taken.
           const std::string percent = run.out.substr(at + shown.size(), run.out.find('%', at) - at - shown.size());
           // The order matters: std::stoi throws on text without a number or on one too large, so
           // it is reached only after the text is known to be one to three digits.
           EXPECT_TRUE(!percent.empty() && percent.size() <= 3 && percent.find_first_not_of("0123456789") == std::string::npos &&
                       std::stoi(percent) <= 100)
               << percent;
         }
         // With no progress text at all the loop would check nothing and the case would pass
         // unnoticed.
         EXPECT_GT(count, 0);
       }},
      {"-a a package whose only image has no MCC",
       [](StandInMachine& m) {
         // The row is written by hand because Listed() puts in both codes. The image itself is
         // good; the missing MCC in the list is enough to have the package turned down.
         return std::vector<std::string>{
             "-a", m.MakeZip("no_mcc.flz", {{"good.fls", StandInMachine::ImageBytes(Telekom("good.fls"))},
                                            {"FLSInformation.xml",
                                             List("  <FLSImage name=\"good.fls\"><MNC>01</MNC></FLSImage>\n")}})
                       .string()};
       },
       "", 0, {"no_mcc.flz was not added"}, 0},
      {"-a a file that is no zip",
       [](StandInMachine& m) {
         // The ending says package, but the 100000 equal bytes hold no zip structure, so the
         // refusal has to come from reading the content.
         return std::vector<std::string>{"-a", FileOf(m, "packages/garbage.flz", std::string(100000, 'g')).string()};
       },
       "", 0, {"garbage.flz was not added"}, 0},
      {"-a a package with an entry that cannot be put in place",
       [](StandInMachine& m) {
         // The entry q is a file, so q/r cannot be created below it. The good image and the list
         // come earlier in the package; the common checks then show that nothing already unpacked
         // stays in ParvellInstalled or Temp.
         return std::vector<std::string>{
             "-a", m.MakeZip("clash.flz", {{"good.fls", StandInMachine::ImageBytes(Telekom("good.fls"))},
                                           {"FLSInformation.xml", List(Listed("good.fls"))},
                                           {"q", "a file"},
                                           {"q/r", "below a file"}})
                       .string()};
       },
       "", 0, {"clash.flz was not added"}, 0},
      // A folder no list names stays unless an import that died marked it as its own.
      {"-a beside a package folder that no list names",
       [](StandInMachine& m) {
         // Put straight into ParvellInstalled without an import, so neither a list nor an import's
         // mark speaks for it. The count of 2 afterwards is this folder and that of telekom.flz.
         m.MakeImage(m.dataFolder() / "FirmwareDatabase" / "ParvellInstalled" / "FLZkilled", Telekom("left.fls"));
         return std::vector<std::string>{"-a", m.MakePackage("telekom.flz", {Telekom("telekom.fls")}).string()};
       },
       "", 0, {"telekom.flz was added"}, 2,
       [](StandInMachine& m, const RunResult&) {
         EXPECT_NE(m.DebugLogs().find("FLZkilled is named by no list and kept: it carries no mark of an import"),
                   std::string::npos);
       }},
      {"-d beside a package folder that no list names",
       [](StandInMachine& m) {
         // A real import comes first, so that -d has exactly one listed image and the answer 1
         // picks it. The unlisted folder is added only afterwards and is the one that remains in
         // the count.
         EXPECT_EQ(m.Run({"-a", m.MakePackage("telekom.flz", {Telekom("telekom.fls")}).string()}).code, 0);
         m.MakeImage(m.dataFolder() / "FirmwareDatabase" / "ParvellInstalled" / "FLZkilled", Telekom("left.fls"));
         return std::vector<std::string>{"-d"};
       },
       "1\n", 0, {"The Telekom firmware 1234.12_35 was removed."}, 1},
      {"-f another model's image while the configuration enforces nothing",
       [](StandInMachine& m) {
         // Switches the configured model check off before the run; -f has to refuse the image with
         // code 4 all the same.
         m.SetConfiguration("EnforceModuleCompatibility", "false");
         ImageSpec other = Telekom("other_model.fls");
         // Only the model differs from the usual test image, so nothing else can be the reason for
         // the refusal.
         other.model = "KM7560_ABCDEH1";
         return std::vector<std::string>{"-f", m.MakeImage(m.root() / "images", other).string()};
       },
       "", 4, {}, 0,
       [](StandInMachine& m, const RunResult&) {
         // Two proofs that the modem was left alone: no download parameter was ever set, and a
         // later -i still reports the firmware the modem started with.
         EXPECT_TRUE(m.LibraryCalls("_TRUV_DL_set_dll_parameter").empty());
         EXPECT_NE(m.Run({"-i"}).out.find("  Firmware:        KM7360_ABCDEH1.1234.12_34\n"), std::string::npos);
       }},
  };
  return rows;
}

// Rows are named by their name in the test's output.
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class BadInput : public ::testing::TestWithParam<Row> {};

// The checks of the disk come before the row's own ones, because those may run the program again
// and so change what the judged run left behind.
TEST_P(BadInput, EndsWithItsCodeAndLeavesNothingBehind) {
  const Row& row = GetParam();
  // Each case gets a machine of its own, so no package, setting or lock carries over from one row
  // to the next.
  StandInMachine machine(kProgramFolder);
  machine.Install();
  machine.InstallModem({});
  // Comes after the installation and the modem, since a row may change the configuration or run
  // the program while preparing.
  const std::vector<std::string> arguments = row.prepare(machine);
  const RunResult result = machine.Run(arguments, row.input);
  EXPECT_EQ(result.code, row.code) << result.out;
  for (const std::string& text : row.says) {
    EXPECT_NE(result.out.find(text), std::string::npos) << "missing \"" << text << "\"\n" << result.out;
  }
  EXPECT_EQ(machine.PackageFolders().size(), row.packageFolders) << ::testing::PrintToString(machine.PackageFolders());
  // Compared with an empty list instead of by size, so a failure prints the names that were left.
  EXPECT_EQ(machine.TempEntries(), std::vector<std::string>{});
  EXPECT_EQ(machine.Configuration("CustomFirmwareDatabase"), "");
  if (row.then) row.then(machine, result);
}

// Google Test accepts only letters, digits and underscores in a test name, so the readable row
// names pass through TestNameOf first.
INSTANTIATE_TEST_SUITE_P(Varnholtcmd, BadInput, ::testing::ValuesIn(Rows()),
                         [](const auto& info) { return TestNameOf(info.param.name); });

}  // namespace
}  // namespace varnholtcmd_test
