// The plug-in scan loads a library only when no other user could have planted or changed it, or
// any folder on the way to it, and loads the very file it checked. The tests run as root in CI;
// the cases that hand a file to another user need root and are skipped otherwise.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>

#include "phy/transport_table.h"
#include "platform/fs/paths.h"
#include "platform/fs/tests/other_user.h"
#include "session_fixture.h"
#include "testing/peer_process.h"
#include "trace/trace.h"

namespace {

namespace fs = std::filesystem;
using kalvex::testing::SessionTest;
using platform::fs::testing::kOtherGroup;
using platform::fs::testing::kOtherUser;

const fs::path kPlugin = "libkorvo_comx_transport.so";

// The places a case prepares: <root>/above/plugins holds the plug-in; <root>/elsewhere is an
// empty folder of this user. All are 0755.
struct Places {
  fs::path above;
  fs::path plugins;
  fs::path elsewhere;
};

struct TrustCase {
  const char* name;
  bool needsRoot;
  std::function<void(const Places&)> prepare;
  // Null: the plug-in is registered; else why it is skipped, with $A, $P and $E standing for the
  // three folders.
  const char* skipReason;
};

void MoveAndLink(const Places& at) {
  fs::rename(at.plugins / kPlugin, at.elsewhere / kPlugin);
  fs::create_symlink(at.elsewhere / kPlugin, at.plugins / kPlugin);
}

const TrustCase kCases[] = {
    {"OwnLibraryInOwnFolder", false, [](const Places&) {}, nullptr},
    {"LinkToOwnLibrary", false, MoveAndLink, nullptr},
    {"StickyFolderAboveWillDo", false, [](const Places& at) { chmod(at.above.c_str(), 01777); }, nullptr},
    {"LibraryWritableByOthers", false, [](const Places& at) { chmod((at.plugins / kPlugin).c_str(), 0757); },
     "the library is writable by group or others"},
    {"FolderWritableByGroup", false, [](const Places& at) { chmod(at.plugins.c_str(), 0775); },
     "folder $P is writable by group or others"},
    {"StickyIsNotEnoughForTheLibrarysFolder", false, [](const Places& at) { chmod(at.plugins.c_str(), 01777); },
     "folder $P is writable by group or others"},
    {"FolderAboveWritableByOthers", false, [](const Places& at) { chmod(at.above.c_str(), 0777); },
     "folder $A is writable by group or others"},
    {"LinkIntoAFolderWritableByOthers", false,
     [](const Places& at) {
       MoveAndLink(at);
       chmod(at.elsewhere.c_str(), 0777);
     },
     "folder $E is writable by group or others"},
    {"LibraryOfAnotherUser", true,
     [](const Places& at) { ASSERT_EQ(chown((at.plugins / kPlugin).c_str(), kOtherUser, kOtherGroup), 0); },
     "the library is owned by user 65534"},
    {"FolderOfAnotherUser", true, [](const Places& at) { ASSERT_EQ(chown(at.plugins.c_str(), kOtherUser, kOtherGroup), 0); },
     "folder $P is owned by user 65534"},
    {"LinkToAnotherUsersLibrary", true,
     [](const Places& at) {
       MoveAndLink(at);
       ASSERT_EQ(chown((at.elsewhere / kPlugin).c_str(), kOtherUser, kOtherGroup), 0);
     },
     "the library its link leads to is owned by user 65534"},
};

std::string WithPlaces(std::string text, const Places& at) {
  for (const auto& [mark, folder] : {std::pair{"$A", at.above}, {"$P", at.plugins}, {"$E", at.elsewhere}}) {
    for (std::size_t found; (found = text.find(mark)) != std::string::npos;) text.replace(found, 2, folder.string());
  }
  return text;
}

class PluginTrustTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    places_ = {root_.path() / "above", root_.path() / "above" / "plugins", root_.path() / "elsewhere"};
    for (const fs::path& folder : {places_.above, places_.plugins, places_.elsewhere}) {
      fs::create_directories(folder);
      chmod(folder.c_str(), 0755);
    }
    fs::copy_file(korvo::testing::TestProgramFolder() / kPlugin, places_.plugins / kPlugin);
    chmod((places_.plugins / kPlugin).c_str(), 0755);
    kalvex_current_dir_set((root_.path().string() + "/").c_str());
    kalvex_trace_settings().port = 0;
    ASSERT_EQ(KALVEX_start_trace(), 1);
  }
  void TearDown() override {
    kalvex::SetBetweenPluginCheckAndLoad(nullptr);
    KALVEX_stop_trace();
    kalvex_current_dir_set("");
    kalvex_trace_settings() = KalvexTraceSettings{};
    SessionTest::TearDown();
  }

  std::string TraceText() const {
    std::ifstream file(platform::fs::ToNativePath(kalvex_trace_file_name()));
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  std::string Types() const {
    char types[100] = {};
    EXPECT_EQ(KALVEX_QueryConnTypes(types, sizeof types), 1);
    return types;
  }
  // A folder beside the plug-ins' folder holding the planted library under the plug-in's name.
  fs::path PlantBeside() const {
    const fs::path planted = places_.above / "planted";
    fs::create_directories(planted);
    chmod(planted.c_str(), 0755);
    fs::copy_file(korvo::testing::TestProgramFolder() / "korvo_planted_plugin.so", planted / kPlugin);
    chmod((planted / kPlugin).c_str(), 0755);
    return planted;
  }
  bool PlantedRan() const { return fs::exists(root_.path() / "planted-ran"); }
  std::string Skipped(const std::string& reason) const {
    return "SearchPluginDll, skipped " + places_.plugins.string() + "\\" + kPlugin.string() + ": " + reason;
  }

  Places places_;
};

class PluginTrustCaseTest : public PluginTrustTest, public ::testing::WithParamInterface<TrustCase> {};

TEST_P(PluginTrustCaseTest, ScanLoadsOnlyLibrariesOutOfOtherUsersReach) {
  const TrustCase& c = GetParam();
  if (c.needsRoot && geteuid() != 0) GTEST_SKIP() << "handing a file to another user needs root";
  c.prepare(places_);
  kalvex::ScanPlugins(places_.plugins.string().c_str(), "*.dll");
  if (c.skipReason == nullptr) {
    EXPECT_EQ(Types(), "COMX;COM") << TraceText();
  } else {
    EXPECT_EQ(Types(), "COM");
    EXPECT_NE(TraceText().find(Skipped(WithPlaces(c.skipReason, places_))), std::string::npos) << TraceText();
  }
}

// Names the case in test listings (not its bytes).
void PrintTo(const TrustCase& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(Cases, PluginTrustCaseTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Exchanges two folders of the same parent in one step, as an attacker's renameat2 does.
bool Exchange(const fs::path& a, const fs::path& b) {
  return renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

// Whatever happens to the plug-ins' folder between the check and the load, the library loaded is
// the one checked: at the scan, and again when a session loads the transport.
TEST_F(PluginTrustTest, FolderSwappedAfterTheCheckDoesNotChangeWhatIsLoaded) {
  const fs::path planted = PlantBeside();
  int swaps = 0;
  kalvex::SetBetweenPluginCheckAndLoad([&] { swaps += Exchange(places_.plugins, planted) ? 1 : 0; });
  kalvex::ScanPlugins(places_.plugins.string().c_str(), "*.dll");
  EXPECT_EQ(swaps, 1);
  EXPECT_EQ(Types(), "COMX;COM") << TraceText();
  EXPECT_FALSE(PlantedRan());

  ASSERT_TRUE(Exchange(places_.plugins, planted));  // the plug-in where the scan found it again
  std::lock_guard guard(kalvex::TransportTableLock());
  kalvex::TransportEntry& entry = kalvex::TransportTable()[0];
  ASSERT_STREQ(entry.conn_type, "COMX");
  ASSERT_EQ(kalvex::LoadTransport(0), 1);
  EXPECT_EQ(swaps, 2);
  char type[30] = {};
  ASSERT_NE(entry.query_conn_types(type, sizeof type), 0);
  EXPECT_STREQ(type, "comx");
  EXPECT_FALSE(PlantedRan());
  kalvex::UnloadTransport(0);
}

// Another user who may write a folder above the plug-ins swaps it for one of their own between
// the check and the load: the folder is refused at the check, before anything is loaded.
TEST_F(PluginTrustTest, AnotherUserCannotSwapAFolderAboveThePlugins) {
  if (const std::string why = platform::fs::testing::OtherUserUnavailable(); !why.empty()) GTEST_SKIP() << why;
  const fs::path planted = PlantBeside();
  ASSERT_EQ(chmod(root_.path().c_str(), 0711), 0);  // the other user may pass through the test's root
  for (const fs::path& theirs : {places_.above, planted, planted / kPlugin}) {
    ASSERT_EQ(chown(theirs.c_str(), kOtherUser, kOtherGroup), 0);
  }
  int swaps = 0;
  kalvex::SetBetweenPluginCheckAndLoad([&] {
    const auto swapped = platform::fs::testing::RunAsOtherUser(
        [&] { return renameat2(AT_FDCWD, places_.plugins.c_str(), AT_FDCWD, planted.c_str(), RENAME_EXCHANGE); });
    swaps += swapped == 0 ? 1 : 0;
  });
  kalvex::ScanPlugins(places_.plugins.string().c_str(), "*.dll");
  EXPECT_EQ(Types(), "COM");
  EXPECT_FALSE(PlantedRan());
  EXPECT_EQ(swaps, 0);
  EXPECT_NE(TraceText().find(Skipped("folder " + places_.above.string() + " is owned by user 65534")),
            std::string::npos)
      << TraceText();
}

}  // namespace
