// The plug-in scan loads a library only when no other user could have planted or changed it.
// The tests run as root in CI; the cases that hand a file to another user need root and are
// skipped otherwise.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <ostream>
#include <string>

#include "phy/transport_table.h"
#include "platform/fs/paths.h"
#include "session_fixture.h"
#include "testing/peer_process.h"
#include "trace/trace.h"

namespace {

namespace fs = std::filesystem;
using kalvex::testing::SessionTest;

constexpr uid_t kOtherUser = 65534;  // nobody

struct TrustCase {
  const char* name;
  bool needsRoot;
  // Prepares `folder` (holding the plug-in as libkorvo_comx_transport.so) and `elsewhere` (an
  // empty folder of this user).
  std::function<void(const fs::path& folder, const fs::path& elsewhere)> prepare;
  const char* skipReason;  // null: the plug-in is registered
};

const fs::path kPlugin = "libkorvo_comx_transport.so";

void MoveAndLink(const fs::path& folder, const fs::path& elsewhere) {
  fs::rename(folder / kPlugin, elsewhere / kPlugin);
  fs::create_symlink(elsewhere / kPlugin, folder / kPlugin);
}

const TrustCase kCases[] = {
    {"OwnLibraryInOwnFolder", false, [](const fs::path&, const fs::path&) {}, nullptr},
    {"LinkToOwnLibrary", false, MoveAndLink, nullptr},
    {"LibraryWritableByOthers", false,
     [](const fs::path& folder, const fs::path&) { chmod((folder / kPlugin).c_str(), 0757); },
     "the library is writable by group or others"},
    {"FolderWritableByGroup", false, [](const fs::path& folder, const fs::path&) { chmod(folder.c_str(), 0775); },
     "its folder is writable by group or others"},
    {"LinkIntoAFolderWritableByOthers", false,
     [](const fs::path& folder, const fs::path& elsewhere) {
       MoveAndLink(folder, elsewhere);
       chmod(elsewhere.c_str(), 0777);
     },
     "the folder its link leads to is writable by group or others"},
    {"LibraryOfAnotherUser", true,
     [](const fs::path& folder, const fs::path&) { ASSERT_EQ(chown((folder / kPlugin).c_str(), kOtherUser, kOtherUser), 0); },
     "the library is owned by user 65534"},
    {"FolderOfAnotherUser", true,
     [](const fs::path& folder, const fs::path&) { ASSERT_EQ(chown(folder.c_str(), kOtherUser, kOtherUser), 0); },
     "its folder is owned by user 65534"},
    {"LinkToAnotherUsersLibrary", true,
     [](const fs::path& folder, const fs::path& elsewhere) {
       MoveAndLink(folder, elsewhere);
       ASSERT_EQ(chown((elsewhere / kPlugin).c_str(), kOtherUser, kOtherUser), 0);
     },
     "the library its link leads to is owned by user 65534"},
};

class PluginTrustTest : public SessionTest, public ::testing::WithParamInterface<TrustCase> {
 protected:
  void TearDown() override {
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
};

TEST_P(PluginTrustTest, ScanLoadsOnlyLibrariesOutOfOtherUsersReach) {
  const TrustCase& c = GetParam();
  if (c.needsRoot && geteuid() != 0) GTEST_SKIP() << "handing a file to another user needs root";
  const fs::path folder = root_.path() / "plugins";
  const fs::path elsewhere = root_.path() / "elsewhere";
  fs::create_directories(folder);
  fs::create_directories(elsewhere);
  chmod(folder.c_str(), 0755);
  chmod(elsewhere.c_str(), 0755);
  fs::copy_file(korvo::testing::TestProgramFolder() / kPlugin, folder / kPlugin);
  chmod((folder / kPlugin).c_str(), 0755);
  c.prepare(folder, elsewhere);

  kalvex_current_dir_set((root_.path().string() + "/").c_str());
  kalvex_trace_settings().port = 0;
  ASSERT_EQ(KALVEX_start_trace(), 1);
  kalvex::ScanPlugins(folder.string().c_str(), "*.dll");
  char types[100] = {};
  ASSERT_EQ(KALVEX_QueryConnTypes(types, sizeof types), 1);
  if (c.skipReason == nullptr) {
    EXPECT_STREQ(types, "COMX;COM");
  } else {
    EXPECT_STREQ(types, "COM");
    EXPECT_NE(TraceText().find("SearchPluginDll, skipped " + folder.string() + "\\" + kPlugin.string() + ": " +
                               c.skipReason),
              std::string::npos)
        << TraceText();
  }
}

// Names the case in test listings (not its bytes).
void PrintTo(const TrustCase& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(Cases, PluginTrustTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
