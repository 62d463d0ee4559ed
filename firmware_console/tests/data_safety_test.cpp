// Varnholtcmd end to end, where a run could put the wrong model on the modem or lose a user's
// package or setting: the real program and firmware library, the download library stand-in and
// the simulated modem. One row per way it went wrong: the set-up, the exit code, the line
// printed, and what is on disk afterwards (ParvellInstalled, the list, config.xml, Temp, the
// modem's firmware).
#include <sys/file.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs/paths.h"
#include "expect_run.h"
#include "platform/owned_fd.h"
#include "stand_in_machine.h"
#include "testing/peer_process.h"
#include "testing/stand_in_root.h"

namespace varnholtcmd_test {
namespace {

namespace fs = std::filesystem;
using korvo::testing::PeerOptions;
using korvo::testing::PeerProcess;

const fs::path kProgramFolder = platform::fs::ProgramFolder();  // Varnholtcmd is built beside the tests
// The parent sees only the low eight bits of an exit code, so the -1 of RunVarnholtcmd arrives as
// 255.
constexpr int kStopped = 255;                                   // exit -1
// An upper limit, not a delay: the waits below end as soon as their event comes, and only a
// program that is stuck uses up the two minutes.
constexpr auto kPatience = std::chrono::minutes(2);
// The line -i prints for the modem as InstallModem sets it up. The images in these rows carry
// other versions, so any of them reaching the modem would change this line.
const std::string kModemFirmware = "  Firmware:        KM7360_ABCDEH1.1234.12_34\n";

// The default model is the modem's own; a row names another only when the model is what it is
// about.
ImageSpec Image(const std::string& file, const std::string& version, const std::string& model = "KM7360_ABCDEH1") {
  return {file, version, "262", "01", model};
}

std::string Arg(const fs::path& path) { return path.string(); }

// A file that cannot be opened reads as an empty text and raises no error, so a missing list shows
// up as zero rows.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

fs::path UserFolder(const StandInMachine& m) { return m.dataFolder() / "FirmwareDatabase" / "ParvellInstalled"; }
// Made as the programs make it (0700), so it passes their check of the root's folders.
fs::path TempFolder() { return platform::fs::KnownFolderPath(platform::fs::KnownFolder::kTemp); }

// The package folder that holds `file`, by its name.
std::string FolderHolding(const StandInMachine& m, const std::string& file) {
  // Looks for the folder by its content, because an import gives it a name the test does not know
  // beforehand. The order of the walk is unspecified, so the file name should occur in one folder
  // only; the walk throws if ParvellInstalled does not exist.
  for (const auto& entry : fs::directory_iterator(UserFolder(m))) {
    if (fs::exists(entry.path() / file)) return entry.path().filename().string();
  }
  return "";
}

std::size_t ListedRows(const StandInMachine& m) {
  // The blank at the end of the search text keeps the opening <FLSImageList> tag out of the count.
  return LinesWith(ReadText(UserFolder(m) / "FLSInformation.xml"), "<FLSImage ").size();
}

// Starts the program itself for -i, so it may be called only once the judged run has ended;
// otherwise the single-instance check would refuse it.
void ExpectModemUntouched(StandInMachine& m) {
  EXPECT_NE(m.Run({"-i"}).out.find(kModemFirmware), std::string::npos) << "the modem's firmware changed";
  EXPECT_TRUE(m.LibraryCalls("_TRUV_DL_set_dll_parameter").empty()) << "a download was started";
}

// A custom database folder with one image of its own.
fs::path CustomDatabase(StandInMachine& m, const std::string& name, const std::string& version) {
  // The version is what tells the databases apart in a row: whichever number is listed shows which
  // folder was used.
  const fs::path folder = m.root() / name;
  m.MakeImage(folder, Image("custom.fls", version));
  std::ofstream(folder / "FLSInformation.xml")
      << "<?xml version=\"1.0\"?>\n<FLSImageList><FLSImage name=\"custom.fls\"><MCC>262</MCC><MNC>01</MNC>"
         "</FLSImage></FLSImageList>\n";
  return folder;
}

// Runs the program with a FIFO where it reads `file`.
RunResult RunWithAFifoAs(StandInMachine& m, const fs::path& file, const std::vector<std::string>& arguments) {
  fs::create_directories(file.parent_path());
  // mkfifo fails if the path exists, so an installed file has to go first; removing a file that is
  // not there is no error.
  fs::remove(file);
  EXPECT_EQ(::mkfifo(file.c_str(), 0600), 0);
  return m.Run(arguments);
}

// Waits until the process waits for a lock (a line "-> FLOCK ... <pid> ..." in /proc/locks), or
// has ended; true when it waits.
bool WaitsForALock(PeerProcess& program) {
  // The blanks on both sides keep a longer number from matching: 12 is not found in a line about
  // process 123.
  const std::string waiter = " " + std::to_string(program.pid()) + " ";
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < deadline) {
    // Read afresh in each round, since the text is only a picture of the locks at that moment.
    std::istringstream locks(ReadText("/proc/locks"));
    for (std::string line; std::getline(locks, line);) {
      if (line.find("-> FLOCK") != std::string::npos && line.find(waiter) != std::string::npos) return true;
    }
    // Serves as the pause between two looks and as the way out: it gives a status once the program
    // has ended, and a program that ended without waiting never respected the lock.
    if (program.WaitStatusFor(std::chrono::milliseconds(20))) return false;
  }
  // Still running after the whole time but never seen waiting counts the same as not waiting.
  return false;
}

// Reads the program's output until `text` appears in it (its prompts end without a line end).
bool OutputReaches(PeerProcess& program, const std::string& text, std::string* seen) {
  // Only text not yet in seen is waited for; if an earlier call has already read it, the loop is
  // not entered.
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (seen->find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd ready{program.outputDescriptor(), POLLIN, 0};
    // Nothing within 100 ms, or an interrupted wait, only leads back to the loop's condition, so
    // the deadline is kept even when the program stays silent.
    if (::poll(&ready, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t got = ::read(program.outputDescriptor(), buffer, sizeof buffer);
    // Zero means the program closed its output and a negative value is an error; in both cases the
    // text can no longer come.
    if (got <= 0) return false;
    // The pieces are joined before the next search, so a prompt that arrives in two reads is found
    // as well.
    seen->append(buffer, static_cast<std::size_t>(got));
  }
  return seen->find(text) != std::string::npos;
}

// Unlike the rows of bad_input_test.cpp, a row here runs the program itself and returns the
// result, because many need several runs, a second process or a lock held meanwhile.
struct Row {
  const char* name;
  // Makes the machine ready and runs the program: its exit code and output.
  std::function<RunResult(StandInMachine&)> run;
  int code;
  std::vector<std::string> says;
  // Looks at what the run left on the disk and the modem, after the code and the output have been
  // checked.
  std::function<void(StandInMachine&, const RunResult&)> then = {};
};

const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
      // --- -f checks the model and fails closed ---
      {"-f an image whose model has no underscore",
       [](StandInMachine& m) {
         // The SIM codes are the usual ones, so the model is the only obstacle. A model text
         // without an underscore must still be compared and must not be taken for one that suits.
         return m.Run({"-f", Arg(m.MakeImage(m.root() / "images", Image("km7560.fls", "1234.12_36", "KM7560")))});
       },
       4, {"km7560.fls was not put on the modem: the image is for model KM7560, the modem is model KM7360_ABCDEH1.",
           "Varnholtcmd has stopped."},
       [](StandInMachine& m, const RunResult&) { ExpectModemUntouched(m); }},
      {"-f an image of another model named without an underscore",
       [](StandInMachine& m) {
         // Shares no beginning with the modem's model, unlike KM7560, which starts with the same
         // two letters.
         return m.Run({"-f", Arg(m.MakeImage(m.root() / "images", Image("xyz.fls", "1234.12_36", "XYZ")))});
       },
       4, {"xyz.fls was not put on the modem: the image is for model XYZ, the modem is model KM7360_ABCDEH1."},
       [](StandInMachine& m, const RunResult&) { ExpectModemUntouched(m); }},
      {"-f an image whose version text does not parse",
       [](StandInMachine& m) {
         // "Version garbage": the version word has no points.
         return m.Run({"-f", Arg(m.MakeImage(m.root() / "images", Image("garbage.fls", "", "garbage")))});
       },
       4, {"garbage.fls was not put on the modem: the image's model cannot be read from its version \"garbage.\""},
       [](StandInMachine& m, const RunResult&) { ExpectModemUntouched(m); }},

      // --- the clean-up of unlisted folders keeps a listed package and a user's folder ---
      {"-a with a listed image away for a while and a user's folder",
       [](StandInMachine& m) {
         EXPECT_EQ(m.Run({"-a", Arg(m.MakePackage("one.flz", {Image("one.fls", "1234.12_35")}))}).code, 0);
         const std::string one = FolderHolding(m, "one.fls");
         // Takes the image out of its package folder while the list goes on naming it. The import
         // of two.flz then meets a listed folder without its image, and must not clear it away as
         // a leftover.
         fs::rename(UserFolder(m) / one / "one.fls", m.root() / "one.fls");
         EXPECT_EQ(m.Run({"-a", Arg(m.MakePackage("two.flz", {Image("two.fls", "1234.12_36")}))}).code, 0);
         // Put back after that import: if the folder had been removed, this rename would fail, and
         // the final -l would lack 1234.12_35.
         fs::rename(m.root() / "one.fls", UserFolder(m) / one / "one.fls");
         fs::create_directories(UserFolder(m) / "MyNotes");
         std::ofstream(UserFolder(m) / "MyNotes" / "notes.txt") << "mine";
         // A third import is needed because the user's folder was made after the second; this is
         // the one whose clean-up meets MyNotes.
         EXPECT_EQ(m.Run({"-a", Arg(m.MakePackage("three.flz", {Image("three.fls", "1234.12_37")}))}).code, 0);
         EXPECT_NE(m.DebugLogs().find("MyNotes is named by no list and kept"), std::string::npos);
         return m.Run({"-l"});
       },
       0, {"1234.12_35", "1234.12_36", "1234.12_37"},
       [](StandInMachine& m, const RunResult&) {
         EXPECT_EQ(ReadText(UserFolder(m) / "MyNotes" / "notes.txt"), "mine");
         // Three packages and MyNotes make four folders, while the list has only the three images.
         EXPECT_EQ(m.PackageFolders().size(), 4u) << ::testing::PrintToString(m.PackageFolders());
         EXPECT_EQ(ListedRows(m), 3u);
       }},
      {"-a beside a package folder an import that died left",
       [](StandInMachine& m) {
         EXPECT_TRUE(m.LeaveFolderOfADeadImport(UserFolder(m) / "FLZdied12",
                                                StandInMachine::ImageBytes(Image("x.fls", "1234.12_30"))));
         // Has the name pattern of an import's folder but no mark of one. Next to FLZdied12, which
         // carries the mark and has to go, it shows that the name alone does not decide.
         fs::create_directories(UserFolder(m) / "FLZunmarked");
         return m.Run({"-a", Arg(m.MakePackage("one.flz", {Image("one.fls", "1234.12_35")}))});
       },
       0, {"one.flz was added"},
       [](StandInMachine& m, const RunResult&) {
         EXPECT_FALSE(fs::exists(UserFolder(m) / "FLZdied12"));
         EXPECT_TRUE(fs::exists(UserFolder(m) / "FLZunmarked"));
         EXPECT_NE(m.DebugLogs().find("FLZdied12 was left by an import that died"), std::string::npos);
       }},

      // --- changes of the database from two processes wait for each other ---
      {"-a while another program changes the database",
       [](StandInMachine& m) {
         const fs::path database = m.dataFolder() / "FirmwareDatabase";
         // The lock is taken on the database folder itself, which flock allows through a read-only
         // descriptor. O_CLOEXEC keeps the descriptor out of the program started below.
         const platform::OwnedFd held(::open(database.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
         EXPECT_EQ(::flock(held.get(), LOCK_EX), 0);
         const fs::path package = m.MakePackage("one.flz", {Image("one.fls", "1234.12_35")});
         // Started as a separate process and not with Run, which would wait for its end while this
         // test still holds the lock the program needs.
         PeerProcess program(m.programFolder() / "Varnholtcmd", {"-a", Arg(package)},
                             PeerOptions().OutputTo(m.root() / "stdout.txt"));
         // From here the program is known to be standing at the lock, so the changes below happen
         // before it can touch the database.
         const bool waited = WaitsForALock(program);
         EXPECT_TRUE(waited) << "Varnholtcmd changed the database while another program held it";
         // Meanwhile the other program adds a package of its own, as an import does.
         m.MakeImage(UserFolder(m) / "FLZother", Image("other.fls", "1234.12_40"));
         // Written while the program waits. It must read the list only after it has the lock; a
         // list read earlier would be written back without FLZother, and the final count would be
         // 1 instead of 2.
         std::ofstream(UserFolder(m) / "FLSInformation.xml")
             << "<?xml version=\"1.0\"?>\n<FLSImageList><FLSImage name=\"FLZother\\other.fls\"><MCC>262</MCC>"
                "<MNC>01</MNC></FLSImage></FLSImageList>\n";
         ::flock(held.get(), LOCK_UN);
         RunResult result;
         const std::optional<int> status = program.WaitStatusFor(kPatience);
         // A program ended by a signal, or still running when the time is up, has no exit code of
         // its own and is reported as kHung.
         result.code = status && WIFEXITED(*status) ? WEXITSTATUS(*status) : kHung;
         result.out = ReadText(m.root() / "stdout.txt");
         return result;
       },
       0, {"one.flz was added", "1234.12_40"},
       [](StandInMachine& m, const RunResult&) {
         EXPECT_EQ(ListedRows(m), 2u) << ReadText(UserFolder(m) / "FLSInformation.xml");
         EXPECT_EQ(m.PackageFolders().size(), 2u);
       }},

      // --- a configured custom database survives every start ---
      {"the usage keeps a configured custom database",
       [](StandInMachine& m) {
         // The option -x is unknown, so only the usage is printed; even such a run goes through
         // the start-up step that takes settings back, and it must leave this one alone.
         m.SetConfiguration("CustomFirmwareDatabase", Arg(CustomDatabase(m, "fw-mirror", "1234.12_39")));
         return m.Run({"-x"});
       },
       0, {"Usage: Varnholtcmd option [argument]"},
       [](StandInMachine& m, const RunResult&) {
         EXPECT_EQ(m.Configuration("CustomFirmwareDatabase"), Arg(m.root() / "fw-mirror"));
       }},
      {"-m of a folder gives the configured one back",
       [](StandInMachine& m) {
         m.SetConfiguration("CustomFirmwareDatabase", Arg(CustomDatabase(m, "fw-mirror", "1234.12_39")));
         // Two custom databases with different versions: 1234.12_38 in the output shows that the
         // folder given to -m was used for the run and not the configured one.
         return m.Run({"-m", Arg(CustomDatabase(m, "for-this-run", "1234.12_38"))});
       },
       0, {"1234.12_38"},
       [](StandInMachine& m, const RunResult&) {
         EXPECT_EQ(m.Configuration("CustomFirmwareDatabase"), Arg(m.root() / "fw-mirror"));
         // The record has to go together with the setting; one left behind would make a later
         // start believe that a run had been killed.
         EXPECT_FALSE(fs::exists(m.dataFolder() / "config" / "CustomFirmwareDatabase.run.xml"));
         EXPECT_NE(m.Run({"-l"}).out.find("1234.12_39"), std::string::npos) << "the configured folder is used again";
       }},
      {"a start after a killed -m gives the configured folder back",
       [](StandInMachine& m) {
         const std::string configured = Arg(CustomDatabase(m, "fw-mirror", "1234.12_39"));
         const std::string forTheRun = Arg(CustomDatabase(m, "for-this-run", "1234.12_38"));
         // Rebuilds the state of a -m that died midway: the configuration still names the run's
         // folder, and the record holds that folder and the one to give back.
         m.SetConfiguration("CustomFirmwareDatabase", forTheRun);
         m.LeaveRecordOfAKilledRun(forTheRun, configured);
         return m.Run({"-l"});
       },
       0, {"1234.12_39"},
       [](StandInMachine& m, const RunResult&) {
         EXPECT_EQ(m.Configuration("CustomFirmwareDatabase"), Arg(m.root() / "fw-mirror"));
         EXPECT_FALSE(fs::exists(m.dataFolder() / "config" / "CustomFirmwareDatabase.run.xml"));
       }},
      {"a start after a killed -m keeps what the user configured since",
       [](StandInMachine& m) {
         const std::string forTheRun = Arg(CustomDatabase(m, "for-this-run", "1234.12_38"));
         // The configuration names a folder other than the one in the record, as when the user
         // chose anew after the killed run. The next start must then not overwrite it with the
         // recorded value.
         m.SetConfiguration("CustomFirmwareDatabase", Arg(CustomDatabase(m, "users-choice", "1234.12_37")));
         m.LeaveRecordOfAKilledRun(forTheRun, "");
         return m.Run({"-l"});
       },
       0, {"1234.12_37"},
       [](StandInMachine& m, const RunResult&) {
         EXPECT_EQ(m.Configuration("CustomFirmwareDatabase"), Arg(m.root() / "users-choice"));
       }},

      // --- a killed -a leaves no working folder for ever ---
      {"-a after imports that died in Temp",
       [](StandInMachine& m) {
         // Two leftovers, so that a clean-up which stops after the first one is noticed.
         for (const char* name : {"FLZdied01", "FLZdied02"}) {
           EXPECT_TRUE(m.LeaveFolderOfADeadImport(TempFolder() / name, std::string(100000, 'x')));
         }
         // One folder looks like an import's by name and one does not, but neither carries the
         // mark, so both must outlive the clean-up.
         fs::create_directories(TempFolder() / "FLZsomeone");
         fs::create_directories(TempFolder() / "users-own");
         return m.Run({"-a", Arg(m.MakePackage("one.flz", {Image("one.fls", "1234.12_35")}))});
       },
       0, {"one.flz was added"},
       [](StandInMachine& m, const RunResult&) {
         // An exact comparison: it fails if a marked folder stays, if one of the two others goes,
         // or if this import leaves its own working folder.
         EXPECT_EQ(m.TempEntries(), (std::vector<std::string>{"FLZsomeone", "users-own"}));
       }},

      // --- a FIFO where a file is read holds no verb ---
      {"a FIFO as the update history",
       [](StandInMachine& m) { return RunWithAFifoAs(m, m.dataFolder() / "FirmwareUpdateLog.xml", {"-l"}); },
       0, {"No firmware images are installed."},
       [](StandInMachine& m, const RunResult&) { EXPECT_NE(m.Run({"-i"}).code, kStopped); }},
      {"a FIFO as the configuration",
       [](StandInMachine& m) { return RunWithAFifoAs(m, m.dataFolder() / "config" / "config.xml", {"-l"}); },
       kStopped, {}},
      {"a FIFO as the resource strings",
       [](StandInMachine& m) { return RunWithAFifoAs(m, m.dataFolder() / "config" / "ResourceStrings.xml", {"-l"}); },
       kStopped, {}},
      {"a FIFO as the modem's scenario",
       [](StandInMachine& m) { return RunWithAFifoAs(m, m.root() / "dev" / "mbn" / "scenario.json", {"-i"}); },
       0, {}},
      {"a FIFO as the download library's script",
       [](StandInMachine& m) {
         const fs::path image = m.MakeImage(m.root() / "images", Image("flash.fls", "1234.12_35"));
         return RunWithAFifoAs(m, m.root() / "wexbrand" / "script.json", {"-f", Arg(image)});
       },
       0, {"Updating the firmware: 100%"}},

      // --- the shipped configuration checks the model of -s, -u and -m ---
      {"-s, -u and -m with only another model's package",
       [](StandInMachine& m) {
         // The row depends on the check being switched on in the installed configuration, so that
         // is made sure of before anything else.
         EXPECT_EQ(m.Configuration("EnforceModuleCompatibility"), "true");
         // Adding the package is allowed although its model is another one: the model counts when
         // an image is to go on the modem, not when it is stored.
         EXPECT_EQ(m.Run({"-a", Arg(m.MakePackage("km7560.flz", {Image("km7560.fls", "1234.12_40", "KM7560")}))}).code, 0);
         // -s is judged by what it must not say: no firmware may be reported as being on the modem
         // now.
         const RunResult suggested = m.Run({"-s"});
         EXPECT_EQ(suggested.out.find("now has"), std::string::npos) << suggested.out;
         const RunResult matching = m.Run({"-m"});
         EXPECT_NE(matching.out.find("No installed firmware image suits the Telekom SIM."), std::string::npos)
             << matching.out;
         // The first line of input picks image 1 and the second confirms, so the refusal comes
         // after the user has agreed and not for want of an answer.
         return m.Run({"-u"}, "1\nY\n");
       },
       0, {"The Telekom firmware 1234.12_40 is for another modem model; the modem was not changed."},
       [](StandInMachine& m, const RunResult&) { ExpectModemUntouched(m); }},

      // --- every verb ends the engine before the program ends ---
      {"-f with the download failing",
       [](StandInMachine& m) {
         // Makes the download step itself fail with a code and a status text; the text is looked
         // for on the error output afterwards.
         m.ScriptDownloadLibrary(
             R"({"results": {"_TRUV_DL_download_fls_file": {"code": 1, "status": "Flash write error at block 7"}}})");
         // A current folder of its own for the run, so that a DebugLogger.log written there
         // instead of to the configured place would be found.
         const fs::path working = m.root() / "working";
         fs::create_directories(working);
         // Started directly because the case needs its own current folder and the error output
         // apart from the normal one.
         PeerProcess program(m.programFolder() / "Varnholtcmd",
                             {"-f", Arg(m.MakeImage(m.root() / "images", Image("flash.fls", "1234.12_35")))},
                             PeerOptions().InFolder(working).OutputTo(m.root() / "stdout.txt").ErrorsTo(m.root() / "stderr.txt"));
         RunResult result;
         const std::optional<int> status = program.WaitStatusFor(kPatience);
         result.code = status && WIFEXITED(*status) ? WEXITSTATUS(*status) : kHung;
         result.out = ReadText(m.root() / "stdout.txt");
         return result;
       },
       1, {},
       [](StandInMachine& m, const RunResult&) {
         EXPECT_NE(ReadText(m.root() / "stderr.txt").find("Firmware download: Flash write error at block 7"), std::string::npos);
         // The failed download ends on a different path from a good one, so the unloading is
         // checked here as well as in the next row.
         EXPECT_NE(m.DebugLogs().find("Varnholt is unloaded"), std::string::npos);
         EXPECT_FALSE(fs::exists(m.root() / "working" / "DebugLogger.log"));
       }},
      {"-f of an image that goes on",
       [](StandInMachine& m) {
         return m.Run({"-f", Arg(m.MakeImage(m.root() / "images", Image("flash.fls", "1234.12_35")))});
       },
       0, {"Updating the firmware: 100%"},
       [](StandInMachine& m, const RunResult&) { EXPECT_NE(m.DebugLogs().find("Varnholt is unloaded"), std::string::npos); }},

      // --- one instance per machine, whatever the environment says ---
      {"a second Varnholtcmd from a shell with another runtime folder",
       [](StandInMachine& m) {
         // Without an installed image -d would have nothing to ask about, and the first program
         // would not stay at its prompt.
         EXPECT_EQ(m.Run({"-a", Arg(m.MakePackage("one.flz", {Image("one.fls", "1234.12_35")}))}).code, 0);
         const korvo::testing::ScopedTempFolder firstShell("varnholtcmd-runtime-");
         const korvo::testing::ScopedTempFolder secondShell("varnholtcmd-runtime-");
         std::optional<korvo::testing::ScopedEnv> runtime;
         // Set before the first program starts, which takes the environment over at that moment;
         // changing the variable later does not reach it.
         runtime.emplace("XDG_RUNTIME_DIR", firstShell.path().string());
         // The first waits for the number of the image to remove, holding its instance.
         PeerProcess first(m.programFolder() / "Varnholtcmd", {"-d"}, PeerOptions().PipedInput().PipedOutput());
         std::string seen;
         // Seeing the prompt proves that the first program is past its single-instance check and
         // still holds both the mutex and the lock file.
         EXPECT_TRUE(OutputReaches(first, "Enter the number of the image to remove:", &seen)) << seen;
         // The second program will look for the named mutex in another folder and find it free, so
         // only the lock on the file in the shared root can refuse it.
         runtime.emplace("XDG_RUNTIME_DIR", secondShell.path().string());
         // Must run before the first is answered: once that one ends, its lock is gone and this
         // run would be let in.
         RunResult second = m.Run({"-l"});
         // Only one image is installed, so 9 names none; the first program ends with code 0.
         first.Write("9\n");
         first.CloseInput();
         EXPECT_EQ(first.Finish().exitCode, 0);
         return second;
       },
       kStopped, {"Varnholtcmd is already running.", "Wait until the other Varnholtcmd has finished, then try again."}},
  };
  return rows;
}

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class DataSafety : public ::testing::TestWithParam<Row> {};

// The row does its own preparing and running on a machine that is already installed and has its
// modem; the same machine is handed on to the row's last checks.
TEST_P(DataSafety, NeverTheWrongModelNeverAUsersPackageOrSettingLost) {
  const Row& row = GetParam();
  StandInMachine machine(kProgramFolder);
  machine.Install();
  machine.InstallModem({});
  const RunResult result = row.run(machine);
  ExpectRun(result, row.code, row.says);
  if (row.then) row.then(machine, result);
}

INSTANTIATE_TEST_SUITE_P(Varnholtcmd, DataSafety, ::testing::ValuesIn(Rows()),
                         [](const auto& info) { return TestNameOf(info.param.name); });

}  // namespace
}  // namespace varnholtcmd_test
