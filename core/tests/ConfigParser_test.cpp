/*
 * Checks how a CConfigParser store reads, keeps and saves its configuration, with real files in a
 * temporary folder. The fixture puts config.xml, the resource strings and the style sheet in
 * place. A test then loads them into its own store, or into the process's store through the static
 * functions of Parvell, and compares what the getters return. Saves are judged from the file on
 * disk, mostly through a separate XML reader in Python. Loading also changes the process-wide log
 * level and log size limit, so tests share that state and TearDown has to restore it.
 */
#include "Mendrake/CConfigParser.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "Mendrake/CDebugLogger.h"
#include "Mendrake/CTString.h"
#include "Mendrake/Parvell.h"
#include "platform/fs/paths.h"
#include "platform/text/codec.h"
#include "testing/peer_process.h"
#include "testing/source_folder.h"
#include "testing/stand_in_root.h"
#include "test_log_folder.h"

namespace {

namespace stdfs = std::filesystem;

// The samples stay in the source tree and the fixture works on copies, so a test that saves does
// not alter them.
const stdfs::path kSampleData = korvo::testing::SourceFolder() / "core" / "data";

// Binary mode keeps the bytes as they are on disk, which the before-and-after comparisons of a
// failed save rely on. A file that cannot be opened gives an empty string.
std::string ReadAll(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An existing file is truncated. The stream is a temporary that closes at the end of the
// statement, so the text is complete on disk before a following load reads it. A failed write is
// not reported here.
void WriteFile(const stdfs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::u16string Wide(const std::string& text) { return platform::text::Utf8ToUtf16(text); }

std::string Narrow(const std::u16string& text) { return platform::text::Utf16ToUtf8(text); }

// A config folder of the test's own under a fresh stand-in root, holding copies of the sample
// files; each test puts back the process-wide log values that loading changes.
class ConfigTest : public ::testing::Test {
 protected:
  // The folder is created empty. A test that copies or writes nothing into it gets the case of a
  // missing configuration.
  void SetUp() override {
    m_configFolder = m_folder.File("config");
    stdfs::create_directory(m_configFolder);
  }
  // A store that has loaded refuses another load, so the process's store is dropped here for the
  // next test to start unloaded. The logging calls undo what AppLogging and AppLogSize did, and
  // the last one moves the debug log away from folders that go with this test.
  void TearDown() override {
    CConfigParser::DeleteInstance();
    Parvell::TurnLoggingOn();
    Parvell::SetDebugLogSizeLimit(CDebugLogger::kDefaultSizeLimit);
    test_log::PointDebugLogAtTestFolder();
  }

  // An empty second argument keeps the sample's own name. Passing one, such as Config.xml, tests a
  // lookup under a different spelling.
  void CopySample(const std::string& name, const std::string& as = "") {
    // The overwrite option matters when a table test calls WriteConfig once per row: without it
    // copy_file throws on the second row, because the target is already there.
    stdfs::copy_file(kSampleData / name, m_configFolder / (as.empty() ? name : as),
                     stdfs::copy_options::overwrite_existing);
  }
  // A successful load needs config.xml and the resource strings it names, while a save also needs
  // the style sheet. Tests of failure copy fewer files on purpose.
  void CopyAllSamples() {
    for (const char* name : {"config.xml", "ResourceStrings.xml", "StyleSheet.xsl"}) {
      CopySample(name);
    }
  }
  // A config.xml of the given elements, with the sample resource strings beside it.
  void WriteConfig(const std::string& elements) {
    // The elements are pasted in unescaped, so the caller must pass well-formed XML. The
    // ResourceFile element comes last and is required, since a load whose resource file is not
    // found returns false.
    WriteFile(m_configFolder / "config.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configuration>" + elements +
                  "<ResourceFile>ResourceStrings.xml</ResourceFile></Configuration>\n");
    CopySample("ResourceStrings.xml");
    CopySample("StyleSheet.xsl");
  }
  // The first string is a folder and ends in a slash. The second influences where data goes: with
  // Varnholtsvc in place of core_tests the debug log path moves to the all-users folder.
  CConfigParser::Setup SampleSetup() const { return {kSampleData.string() + "/", "core_tests"}; }
  std::u16string Folder() const { return Wide(m_configFolder.string()); }
  stdfs::path ConfigFile() const { return m_configFolder / "config.xml"; }

  // An independent reader of the saved file: python3's ElementTree.
  std::string PythonReads(const std::string& expression) {
    // The expression is placed inside print, so several parts separated by commas come out on one
    // line with spaces between them, and expected texts end in a newline. The path travels as an
    // argument, not as program text, so it needs no quoting for Python.
    const korvo::testing::ProgramResult result = korvo::testing::RunProgram(
        {"python3", "-c",
         "import sys, xml.etree.ElementTree as E; root = E.parse(sys.argv[1]).getroot(); print(" + expression + ")",
         ConfigFile().string()});
    // A function that returns a value cannot use the ASSERT macros, so a failed run is recorded
    // and its output is still returned, where the caller's comparison shows it.
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return result.output;
  }

  korvo::testing::ScopedTempRoot m_root;
  korvo::testing::ScopedTempFolder m_folder;
  stdfs::path m_configFolder;
};

TEST_F(ConfigTest, TheSampleConfigurationLoadsEveryKey) {
  CopyAllSamples();
  CConfigParser store(SampleSetup());
  ASSERT_TRUE(store.LoadConfig(Folder().c_str()));
  EXPECT_TRUE(store.IsLoaded());
  EXPECT_TRUE(store.AreResourcesLoaded());
  EXPECT_EQ(store.GetEmailTo(), u"support@example.com");
  EXPECT_EQ(store.GetEmailSubject(), u"Modem trace logs");
  // The store hands out the value as written in the file. The marker at its start is replaced only
  // in Parvell::GetTraceDir, which the facade tests cover.
  EXPECT_EQ(store.GetTraceDirValue(), u"%USERLOCALDATA\\Korvo\\Traces");
  EXPECT_EQ(store.GetTraceLevel(), 2);
  EXPECT_EQ(store.GetTraceCommand(), u"AT+XSYSTRACE=1,\"bb_sw=1;3g_sw=1\"");
  EXPECT_TRUE(store.IsTraceLevelEnabled());
  EXPECT_TRUE(store.IsTraceSplitEnabled());
  EXPECT_EQ(store.GetTraceAppLogSizeLimit(), 1024u * 1024u);
  EXPECT_EQ(store.GetCustomFirmwareDatabase(), u"");
  EXPECT_EQ(store.GetResourceFileName(), u"ResourceStrings.xml");
  EXPECT_FALSE(store.IsSilentAutoFwUpdate());
  EXPECT_TRUE(store.IsPromptForSilentAutoFwUpdateFail());
  EXPECT_TRUE(store.IsFirmwareSysTrayEnable());
  EXPECT_TRUE(store.IsModuleCompatibilityEnforced());  // shipped on: false lets any model through
  EXPECT_FALSE(store.IsUpdateFirmwareOnAdd());
  EXPECT_EQ(store.GetBootTimer(), 45);
  // These two values belong to the process, not to the store. Loading the file sets them, which is
  // why TearDown resets them.
  EXPECT_EQ(Parvell::GetDebugLogSizeLimit(), 1048576);
  EXPECT_EQ(Parvell::GetLoggingLevel(), 3);

  // The count is asserted because the first device is dereferenced just below. An index of -1, or
  // one equal to the count, gives a null pointer.
  ASSERT_EQ(store.GetSupportDeviceCount(), 2);
  const CSupportDevice* first = store.GetSupportedDevice(0);
  EXPECT_EQ(first->GetName(), u"KM7360");
  EXPECT_EQ(first->GetFriendlyName(), u"Korvo M.2 LTE Module");
  EXPECT_EQ(first->GetCOMPortName(), u"Korvo Modem Port");
  EXPECT_EQ(first->GetControlPort(), u"COM5");
  EXPECT_EQ(first->GetDataPort(), u"COM6");
  EXPECT_EQ(store.GetSupportedDevice(1)->GetDataPort(), u"");
  EXPECT_EQ(store.GetSupportedDevice(-1), nullptr);
  EXPECT_EQ(store.GetSupportedDevice(2), nullptr);

  // The stored text has dollar signs where the shown text has spaces, and the store returns it
  // unchanged. An id that is not in the table gives an empty text, not an error.
  EXPECT_EQ(store.GetResourceText(161), u"[161]$Battery$level$is$low.");
  EXPECT_EQ(store.GetResourceText(9999), u"");
}

TEST_F(ConfigTest, InstallerNamesTheDataFoldersAndTheDebugLog) {
  // Nothing is loaded in this test: the names and paths come from constructing the store alone.
  CConfigParser store(SampleSetup());
  EXPECT_EQ(store.GetCompanyName(), u"Korvo");
  EXPECT_EQ(store.GetProductName(), u"Ostrand");
  const stdfs::path local = platform::fs::KnownFolderPath(platform::fs::KnownFolder::kLocalAppData);
  EXPECT_TRUE(stdfs::is_directory(local / "Korvo" / "Ostrand"));
  // The store reports the plain file name, while the process's log below has the program name in
  // front of it, as in core_testsDebugLogger.log.
  EXPECT_EQ(platform::fs::ToNativePath(store.GetDebugLogPath()), local / "Korvo" / "Ostrand" / "DebugLogger.log");
  EXPECT_EQ(platform::fs::ToNativePath(Parvell::GetDebugLogFileName()),
            local / "Korvo" / "Ostrand" / "core_testsDebugLogger.log");
  CTString common;
  ASSERT_TRUE(store.GetProgramDataFolder(common));
  EXPECT_EQ(platform::fs::ToNativePath(static_cast<std::u16string>(common)),
            platform::fs::KnownFolderPath(platform::fs::KnownFolder::kCommonAppData) / "Korvo" / "Ostrand");

  // The firmware service keeps its log in the all-users data folder.
  CConfigParser service({kSampleData.string() + "/", "Varnholtsvc"});
  EXPECT_EQ(platform::fs::ToNativePath(service.GetDebugLogPath()),
            platform::fs::KnownFolderPath(platform::fs::KnownFolder::kCommonAppData) / "Korvo" / "Ostrand" /
                "DebugLogger.log");
}

TEST_F(ConfigTest, ValuesFollowTheirParsingRules) {
  // One row holds the elements of a configuration and the values a load must yield from them.
  // Getters that a row does not mention are expected at false or 0.
  struct Case {
    const char* elements;
    bool traceLevelEnabled;
    bool splitEnabled;
    DWORD traceLogBytes;
    int traceLevel;
  };
  // Only lowercase true switches a flag on, and a number may have leading blanks and trailing
  // text, so " 7x" is 7. TraceAppLogSize counts units of 1024 bytes: 9 gives 9216. The split turns
  // on for 10 and for 4194302, but not for 9 or 4194303. The latter times 1024 is 0xFFFFFC00, the
  // same limit that -1 wraps to in 32 bits. The order of the two elements does not matter.
  const Case cases[] = {
      {"<EnableTraceLevel>True</EnableTraceLevel>", false, false, 0, 0},
      {"<EnableTraceLevel>true</EnableTraceLevel><TraceLevel> 7x</TraceLevel>", true, false, 0, 7},
      {"<EnableTraceLogSplit>true</EnableTraceLogSplit><TraceAppLogSize>9</TraceAppLogSize>", false, false, 9216, 0},
      {"<EnableTraceLogSplit>true</EnableTraceLogSplit><TraceAppLogSize>10</TraceAppLogSize>", false, true, 10240, 0},
      {"<TraceAppLogSize>4194302</TraceAppLogSize><EnableTraceLogSplit>true</EnableTraceLogSplit>", false, true,
       4194302u * 1024u, 0},
      {"<EnableTraceLogSplit>true</EnableTraceLogSplit><TraceAppLogSize>4194303</TraceAppLogSize>", false, false,
       4194303u * 1024u, 0},
      {"<TraceAppLogSize>-1</TraceAppLogSize><EnableTraceLogSplit>true</EnableTraceLogSplit>", false, false,
       0xFFFFFC00u, 0},
      // Split asked for before an invalid size, or without any size: never on with a bad limit.
      {"<TraceAppLogSize>9</TraceAppLogSize><EnableTraceLogSplit>true</EnableTraceLogSplit>", false, false, 9216, 0},
      {"<EnableTraceLogSplit>true</EnableTraceLogSplit>", false, false, 0, 0},
      // A later element wins; unknown names and other node kinds are passed over.
      {"<TraceLevel>1</TraceLevel><!-- c --><traceLevel>5</traceLevel><Unknown>3</Unknown><TraceLevel>4</TraceLevel>",
       false, false, 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.elements);
    WriteConfig(c.elements);
    // A new store is needed for each row, because one that has loaded does not load again.
    CConfigParser store(SampleSetup());
    ASSERT_TRUE(store.LoadConfig(Folder().c_str()));
    EXPECT_EQ(store.IsTraceLevelEnabled(), c.traceLevelEnabled);
    EXPECT_EQ(store.IsTraceSplitEnabled(), c.splitEnabled);
    EXPECT_EQ(store.GetTraceAppLogSizeLimit(), c.traceLogBytes);
    EXPECT_EQ(store.GetTraceLevel(), c.traceLevel);
    EXPECT_TRUE(store.IsFirmwareSysTrayEnable());  // its default
  }
}

TEST_F(ConfigTest, AppLoggingAndAppLogSizeDriveTheDebugLog) {
  // AppLogSize is taken in bytes as it stands, so 4096 stays 4096, unlike TraceAppLogSize with its
  // factor of 1024. AppLogging becomes the logging level, and 0 turns logging off for the whole
  // process.
  WriteConfig("<AppLogging>0</AppLogging><AppLogSize>4096</AppLogSize>");
  CConfigParser store(SampleSetup());
  ASSERT_TRUE(store.LoadConfig(Folder().c_str()));
  EXPECT_EQ(Parvell::GetLoggingLevel(), 0);
  EXPECT_EQ(Parvell::GetDebugLogSizeLimit(), 4096);
}

TEST_F(ConfigTest, AConfigurationLoadsOnceAndAMissingOneLeavesTheDefaults) {
  CConfigParser store(SampleSetup());
  // A load that finds no file leaves the store unloaded, so the same store can still load
  // successfully further down.
  EXPECT_FALSE(store.LoadConfig(Folder().c_str()));  // nothing there yet
  EXPECT_FALSE(store.IsLoaded());
  EXPECT_TRUE(store.IsFirmwareSysTrayEnable());

  // Found whatever the case of its name.
  CopySample("config.xml", "Config.xml");
  CopySample("ResourceStrings.xml");
  ASSERT_TRUE(store.LoadConfig(Folder().c_str()));
  EXPECT_EQ(store.GetTraceLevel(), 2);

  // The second configuration asks for level 9. The level stays at 2 because a loaded store turns
  // the call down and keeps the values of its first load.
  korvo::testing::ScopedTempFolder other;
  WriteFile(other.File("config.xml"), "<Configuration><TraceLevel>9</TraceLevel></Configuration>");
  EXPECT_FALSE(store.LoadConfig(Wide(other.File("")).c_str()));
  EXPECT_EQ(store.GetTraceLevel(), 2);
}

TEST_F(ConfigTest, AMissingResourceFileFailsTheLoadButKeepsTheValues) {
  WriteFile(ConfigFile(), "<Configuration><TraceLevel>3</TraceLevel><ResourceFile>none.xml</ResourceFile></Configuration>");
  CConfigParser store(SampleSetup());
  // The result covers the resource strings as well as the configuration. Callers that get false
  // must ask IsLoaded to learn whether the configuration values were taken over, as they are here.
  EXPECT_FALSE(store.LoadConfig(Folder().c_str()));
  EXPECT_TRUE(store.IsLoaded());
  EXPECT_FALSE(store.AreResourcesLoaded());
  EXPECT_EQ(store.GetTraceLevel(), 3);
  EXPECT_EQ(store.GetResourceText(161), u"");
  EXPECT_FALSE(store.LoadConfig(Folder().c_str()));
}

TEST_F(ConfigTest, AMalformedConfigurationIsNotLoaded) {
  // TraceLevel is left unclosed, so the text is not well-formed XML and the load fails as a whole.
  WriteFile(ConfigFile(), "<Configuration><TraceLevel>3</Configuration>");
  CConfigParser store(SampleSetup());
  EXPECT_FALSE(store.LoadConfig(Folder().c_str()));
  EXPECT_FALSE(store.IsLoaded());
}

TEST_F(ConfigTest, SavedValuesReadBackByAnIndependentReader) {
  CopyAllSamples();
  CConfigParser store(SampleSetup());
  ASSERT_TRUE(store.LoadConfig(Folder().c_str()));
  // The second argument asks for the change to be written to config.xml as well as kept in memory.
  // SetCustomFirmwareDatabase has no such argument and writes too.
  EXPECT_TRUE(store.SetTraceLevel(4, true));
  // The ampersand and angle brackets have to be escaped in the file. The reader below must get
  // back exactly this text, which shows they were escaped once and not twice.
  EXPECT_TRUE(store.SetTraceDir(u"C:\\Logs & Traces\\<new>", true));
  EXPECT_TRUE(store.SetCustomFirmwareDatabase(u"D:\\Firmware"));

  EXPECT_EQ(PythonReads("root.find('TraceLevel').text"), "4\n");
  EXPECT_EQ(PythonReads("root.find('TraceDir').text"), "C:\\Logs & Traces\\<new>\n");
  EXPECT_EQ(PythonReads("root.find('CustomFirmwareDatabase').text"), "D:\\Firmware\n");
  EXPECT_EQ(PythonReads("root.find('SupportedDevices/KM7360').get('FriendlyName')"), "Korvo M.2 LTE Module\n");
  EXPECT_EQ(PythonReads("root.find('EmailTo').text"), "support@example.com\n");
  const std::string saved = ReadAll(ConfigFile());
  // Searching backwards from position 0 can match only at the very start, so this is a starts-with
  // test. The search from position 1 then makes sure the style sheet did not add a second
  // declaration.
  EXPECT_EQ(saved.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << saved;
  EXPECT_EQ(saved.find("<?xml", 1), std::string::npos);

  // What was saved loads again with the new values.
  CConfigParser again(SampleSetup());
  ASSERT_TRUE(again.LoadConfig(Folder().c_str()));
  EXPECT_EQ(again.GetTraceLevel(), 4);
  EXPECT_EQ(again.GetTraceDirValue(), u"C:\\Logs & Traces\\<new>");
}

TEST_F(ConfigTest, ASaveAddsNoElementThatTheFileLacks) {
  WriteConfig("<EmailTo>a@b.c</EmailTo>");
  CConfigParser store(SampleSetup());
  ASSERT_TRUE(store.LoadConfig(Folder().c_str()));
  // The file has no TraceLevel element. The call still succeeds and the new level holds in memory,
  // but nothing is inserted into the file.
  EXPECT_TRUE(store.SetTraceLevel(4, true));
  EXPECT_EQ(store.GetTraceLevel(), 4);
  EXPECT_EQ(PythonReads("root.find('TraceLevel') is None, root.find('EmailTo').text"), "True a@b.c\n");
}

// Another program may change config.xml after this one loaded it: a save changes only its own
// element in the file as it is then, and a conditional one only while the element still holds
// what its caller expects.
TEST_F(ConfigTest, ASaveChangesOnlyItsElementInTheFileAsItIsNow) {
  WriteConfig("<EmailTo>a@b.c</EmailTo><TraceLevel>1</TraceLevel><CustomFirmwareDatabase>/srv/mine</CustomFirmwareDatabase>");
  CConfigParser store(SampleSetup());
  ASSERT_TRUE(store.LoadConfig(Folder().c_str()));
  // The file is rewritten behind the store's back, and only EmailTo differs. A save made from the
  // copy read at load time would bring the old address back.
  WriteConfig("<EmailTo>changed@b.c</EmailTo><TraceLevel>1</TraceLevel><CustomFirmwareDatabase>/srv/mine</CustomFirmwareDatabase>");
  EXPECT_TRUE(store.SetTraceLevel(4, true));
  EXPECT_EQ(PythonReads("root.find('EmailTo').text, root.find('TraceLevel').text"), "changed@b.c 4\n");

  EXPECT_TRUE(store.SetCustomFirmwareDatabaseIf(u"/srv/mine", u"/run/only"));
  EXPECT_EQ(store.GetCustomFirmwareDatabase(), u"/run/only");
  EXPECT_EQ(PythonReads("root.find('CustomFirmwareDatabase').text"), "/run/only\n");
  // Someone else wrote the element meanwhile: it stays, in the file and in memory.
  WriteConfig("<EmailTo>changed@b.c</EmailTo><TraceLevel>4</TraceLevel><CustomFirmwareDatabase>/srv/theirs</CustomFirmwareDatabase>");
  // The store still holds /run/only, which equals the expected value, yet the call must fail. The
  // comparison is therefore made with the element in the file, not with the value in memory.
  EXPECT_FALSE(store.SetCustomFirmwareDatabaseIf(u"/run/only", u"/srv/mine"));
  EXPECT_EQ(store.GetCustomFirmwareDatabase(), u"/run/only");
  EXPECT_EQ(PythonReads("root.find('CustomFirmwareDatabase').text"), "/srv/theirs\n");
  // A file that cannot be read now is never replaced.
  stdfs::remove(ConfigFile());
  // A named pipe exists under the right name but has no content to parse. An ordinary open for
  // reading would wait here until some writer appeared, so the save has to return without waiting,
  // and must not put a regular file in its place.
  ASSERT_EQ(::mkfifo(ConfigFile().c_str(), 0600), 0);
  EXPECT_FALSE(store.SetTraceLevel(5, true));
  EXPECT_TRUE(stdfs::is_fifo(ConfigFile()));
}

TEST_F(ConfigTest, AFailedSaveIsReportedAndLeavesTheFileAlone) {
  CopySample("config.xml");
  CopySample("ResourceStrings.xml");
  // The bytes are kept so that a save that fails halfway shows up as a difference, even if the
  // file still parses.
  const std::string before = ReadAll(ConfigFile());
  CConfigParser store(SampleSetup());
  ASSERT_TRUE(store.LoadConfig(Folder().c_str()));
  EXPECT_FALSE(store.SetTraceLevel(4, true));  // no style sheet beside it
  EXPECT_EQ(ReadAll(ConfigFile()), before);

  // A style sheet that does not transform.
  WriteFile(m_configFolder / "StyleSheet.xsl", "<notastylesheet/>");
  EXPECT_FALSE(store.SetTraceLevel(5, true));
  EXPECT_EQ(ReadAll(ConfigFile()), before);

  // Setters without a save, or before a load, write nothing.
  EXPECT_TRUE(store.SetTraceLevel(6, false));
  CConfigParser unloaded(SampleSetup());
  // The result reports the save, which has no loaded file to go to. The value itself is still set,
  // as the next check shows.
  EXPECT_FALSE(unloaded.SetTraceLevel(1, true));
  EXPECT_EQ(unloaded.GetTraceLevel(), 1);
  EXPECT_EQ(ReadAll(ConfigFile()), before);
}

// --- through the facade, on the process's store ---

TEST_F(ConfigTest, TheFacadeServesTheProcessStore) {
  CopyAllSamples();
  ASSERT_TRUE(Parvell::LoadConfig(Folder().c_str()));
  EXPECT_TRUE(Parvell::IsConfigLoaded());
  // The facade replaces the dollar signs of the stored text with spaces, while LoadResourceId
  // below delivers the text with them in place.
  EXPECT_EQ(std::u16string(Parvell::GetResourceString(161)), u"[161] Battery level is low.");
  CTString unchanged;
  EXPECT_TRUE(unchanged.LoadResourceId(161));
  EXPECT_EQ(static_cast<std::u16string>(unchanged), u"[161]$Battery$level$is$low.");
  EXPECT_EQ(std::u16string(Parvell::GetResourceString(4242)), u"");

  const std::string local = platform::fs::KnownFolderPath(platform::fs::KnownFolder::kLocalAppData).string();
  EXPECT_EQ(Narrow(Parvell::GetTraceDir()), local + "\\Korvo\\Traces");
  EXPECT_EQ(Parvell::GetTraceLevel(), 2);
  EXPECT_EQ(Parvell::GetSupportDeviceCount(), 2);
  EXPECT_EQ(Parvell::GetSupportedDevice(-1), nullptr);
  EXPECT_EQ(Parvell::GetSupportedDevice(2), nullptr);
  EXPECT_EQ(Parvell::BootupTimerValue(), 45);
  EXPECT_EQ(static_cast<std::u16string>(Parvell::GetTraceCommand()), u"AT+XSYSTRACE=1,\"bb_sw=1;3g_sw=1\"");

  // After the close, the next facade call works on a store without configuration or resource
  // strings, so lookups that succeeded above now give an empty text or false.
  Parvell::CloseConfig();
  EXPECT_FALSE(Parvell::IsConfigLoaded());  // a fresh, unloaded store
  EXPECT_EQ(std::u16string(Parvell::GetResourceString(161)), u"");
  CTString none("kept");
  EXPECT_FALSE(none.LoadResourceId(161));
}

TEST_F(ConfigTest, TraceDirExpansionTable) {
  struct Case {
    const char* value;
    std::string expected;  // "<local>" stands for the per-user data folder
  };
  const std::string local = platform::fs::KnownFolderPath(platform::fs::KnownFolder::kLocalAppData).string();
  // The marker and everything before it give way to the per-user folder, so X:\before is dropped
  // in the second row. The marker is matched by case, and a value without it passes through
  // unchanged.
  for (const Case& c : {Case{"%USERLOCALDATA\\Traces", local + "\\Traces"},
                        Case{"X:\\before%USERLOCALDATA\\after", local + "\\after"},
                        Case{"%userlocaldata\\Traces", "%userlocaldata\\Traces"}, Case{"C:\\Plain", "C:\\Plain"}}) {
    SCOPED_TRACE(c.value);
    WriteConfig(std::string("<TraceDir>") + c.value + "</TraceDir>");
    // The process's store would refuse the second row's load while it still holds the first one,
    // so it is deleted before each load.
    CConfigParser::DeleteInstance();
    ASSERT_TRUE(Parvell::LoadConfig(Folder().c_str()));
    EXPECT_EQ(Narrow(Parvell::GetTraceDir()), c.expected);
  }
}

TEST_F(ConfigTest, EachThreadKeepsItsOwnResourceText) {
  CopyAllSamples();
  ASSERT_TRUE(Parvell::LoadConfig(Folder().c_str()));
  std::vector<std::thread> readers;
  // There is one counter per thread, and the vector has its final size before the threads start,
  // so they write to separate elements and need no lock.
  std::vector<int> mismatches(4, 0);
  const int ids[] = {100, 161, 162, 200};
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value because the loop goes on changing it. The rest is
    // captured by reference, which holds because the threads are joined before those variables go
    // away.
    readers.emplace_back([&, t] {
      // The text is copied into a string of its own. Later lookups on the same thread may reuse
      // the memory behind the returned pointer.
      const std::u16string expected = Parvell::GetResourceString(ids[t]);
      for (int i = 0; i < 2000; ++i) {
        const char16_t* text = Parvell::GetResourceString(ids[t]);
        // Absent ids from every thread at once must not disturb the table either.
        Parvell::GetResourceString(10000 + i);
        text = Parvell::GetResourceString(ids[t]);
        // An empty expected text counts as a mismatch, so a sample that lacks one of the ids fails
        // the test and does not pass by comparing nothing with nothing.
        if (expected.empty() || expected != text) {
          ++mismatches[static_cast<std::size_t>(t)];
        }
      }
    });
  }
  for (std::thread& reader : readers) {
    reader.join();
  }
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
