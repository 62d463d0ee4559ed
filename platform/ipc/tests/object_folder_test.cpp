// Where the user's named objects live, and what a program hears when that folder cannot be used:
// the folder and why, never that another instance runs.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "platform/error/last_error.h"
#include "platform/fs/tests/other_user.h"
#include "platform/ipc/named_objects.h"
#include "platform/ipc/object_name.h"
#include "platform/kernel_object.h"
#include "platform/scope_exit.h"
#include "testing/ipc_namespace.h"
#include "testing/stand_in_root.h"

namespace platform::ipc {
namespace {

namespace stdfs = std::filesystem;
using korvo::testing::ScopedEnv;
using platform::ScopeExit;
using korvo::testing::ScopedTempFolder;

// Closed however the test ends, so no object outlives a failed test.
struct Closer {
  void operator()(KernelObject* handle) const { CloseHandle(handle); }
};
using Handle = std::unique_ptr<KernelObject, Closer>;

std::string SharedMemoryFolder(uid_t uid) { return "/dev/shm/korvo-" + std::to_string(uid); }

std::string Read(const stdfs::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

class ObjectFolderTest : public ::testing::Test {
 protected:
  korvo::testing::ScopedIpcNamespace ns_{"object-folder"};
  ScopedTempFolder runtime_{"korvo-runtime-"};  // 0700, the user's own
};

TEST_F(ObjectFolderTest, TheUsersOwnRuntimeFolderHoldsThemWhenNoOneElseMayEnterIt) {
  {
    const ScopedEnv runtime("XDG_RUNTIME_DIR", runtime_.path().string());
    EXPECT_EQ(ObjectFolder(), (runtime_.path() / "korvo").string());
    const Handle event(CreateEvent(true, false, "placed"));
    ASSERT_NE(event, nullptr) << error::GetLastError();
    struct stat info {};
    ASSERT_EQ(lstat((runtime_.path() / "korvo").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(stdfs::exists(runtime_.path() / "korvo" / (ns_.name() + ".L.placed")));
  }
  // A runtime folder others may enter, a relative one, or none: the shared-memory folder.
  const std::string fallback = SharedMemoryFolder(geteuid());
  ASSERT_EQ(chmod(runtime_.path().c_str(), 0711), 0);
  for (const std::string& runtime : {runtime_.path().string(), std::string("run/user"), std::string()}) {
    SCOPED_TRACE(runtime);
    const ScopedEnv variable("XDG_RUNTIME_DIR", runtime.empty() ? nullptr : runtime.c_str());
    EXPECT_EQ(ObjectFolder(), fallback);
  }
}

struct Plant {
  const char* what;
  bool needsRoot;
  std::function<void(const stdfs::path& folder)> make;
  const char* reason;  // $U: this user's id
};

const Plant kPlants[] = {
    {"a FIFO", false, [](const stdfs::path& at) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }, "it is not a folder"},
    {"a file", false, [](const stdfs::path& at) { std::ofstream(at) << "x"; }, "it is not a folder"},
    {"a link to a folder", false, [](const stdfs::path& at) { stdfs::create_symlink("/tmp", at); },
     "it is a symbolic link"},
    {"a folder open to all", false,
     [](const stdfs::path& at) {
       stdfs::create_directory(at);
       ASSERT_EQ(chmod(at.c_str(), 0777), 0);
     },
     "it is writable by group or others (mode 0777)"},
    {"a folder of another user", true,
     [](const stdfs::path& at) {
       stdfs::create_directory(at);
       ASSERT_EQ(chown(at.c_str(), fs::testing::kOtherUser, fs::testing::kOtherGroup), 0);
     },
     "it is owned by uid 65534, not by the effective user (uid $U) or root"},
};

std::string WithUser(std::string text, uid_t uid) {
  if (const std::size_t mark = text.find("$U"); mark != std::string::npos) text.replace(mark, 2, std::to_string(uid));
  return text;
}

TEST_F(ObjectFolderTest, AFolderThatCannotBeUsedIsReportedWithWhy) {
  const ScopedEnv runtime("XDG_RUNTIME_DIR", runtime_.path().string());
  const stdfs::path folder = runtime_.path() / "korvo";
  for (const Plant& plant : kPlants) {
    SCOPED_TRACE(plant.what);
    if (plant.needsRoot && geteuid() != 0) continue;
    stdfs::remove_all(folder);
    plant.make(folder);
    const std::string expected =
        "named-object folder " + folder.string() + " cannot be used: " + WithUser(plant.reason, geteuid());
    error::SetLastError(0);
    EXPECT_EQ(Handle(CreateMutex(false, "Quorvane.exe")), nullptr);
    EXPECT_EQ(error::GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(ObjectFolderProblem(), expected);
    EXPECT_EQ(NamedObjectFailure(ERROR_ACCESS_DENIED), expected);
  }
  stdfs::remove_all(folder);
  EXPECT_EQ(ObjectFolderProblem(), "");
  EXPECT_EQ(NamedObjectFailure(ERROR_ACCESS_DENIED), "Access is denied. (error 5)");
}

// Another user makes /dev/shm/korvo-<victim> before the victim does (folder, FIFO, file or link):
// the victim's objects fail with the reason, and with a runtime folder of its own the victim does
// not need that folder at all. The victim is a user number no account has, so that no other test
// or user meets these plants; the other user is "nobody".
TEST_F(ObjectFolderTest, AFolderPlantedInSharedMemoryBlocksOnlyWithoutARuntimeFolder) {
  if (const std::string why = fs::testing::OtherUserUnavailable(); !why.empty()) GTEST_SKIP() << why;
  const uid_t victim = 1'500'000'000u + static_cast<uid_t>(getpid());
  const std::string planted = SharedMemoryFolder(victim);
  ASSERT_FALSE(stdfs::exists(planted));
  const ScopeExit removePlant([&] {  // however the test ends: /dev/shm is the machine's
    std::error_code ignored;
    stdfs::remove(planted, ignored);
  });
  const std::string peer = (stdfs::read_symlink("/proc/self/exe").parent_path() / "ipc_peer").string();
  ASSERT_EQ(chmod(runtime_.path().c_str(), 0711), 0);  // the victim passes through to its own folder
  const stdfs::path victimRuntime = runtime_.path() / "run";
  stdfs::create_directory(victimRuntime);
  ASSERT_EQ(chmod(victimRuntime.c_str(), 0700), 0);
  ASSERT_EQ(chown(victimRuntime.c_str(), victim, victim), 0);
  const std::string errors = (runtime_.path() / "errors.txt").string();
  struct Attack {
    const char* what;
    std::function<int()> plant;  // run as the other user
    std::string reason;
  };
  const Attack attacks[] = {
      {"a folder shut to others", [&] { return mkdir(planted.c_str(), 0700); },
       "it is owned by uid 65534, not by the effective user (uid " + std::to_string(victim) + ") or root"},
      {"a folder open to others", [&] { return mkdir(planted.c_str(), 0755); },
       "it is owned by uid 65534, not by the effective user (uid " + std::to_string(victim) + ") or root"},
      {"a FIFO", [&] { return mkfifo(planted.c_str(), 0600); }, "it is not a folder"},
      {"a file", [&] { return mknod(planted.c_str(), S_IFREG | 0600, 0); }, "it is not a folder"},
      {"a link", [&] { return symlink("/tmp", planted.c_str()); }, "it is a symbolic link"},
  };
  for (const Attack& attack : attacks) {
    SCOPED_TRACE(attack.what);
    ASSERT_EQ(fs::testing::RunAsOtherUser(attack.plant), 0);
    {
      const ScopedEnv noRuntime("XDG_RUNTIME_DIR", nullptr);
      EXPECT_EQ(fs::testing::RunProgramAsUser(victim, {peer, "create-event", "victim"}, errors), ERROR_ACCESS_DENIED);
      EXPECT_NE(Read(errors).find("named-object folder " + planted + " cannot be used: " + attack.reason),
                std::string::npos)
          << Read(errors);
    }
    {
      const ScopedEnv ownRuntime("XDG_RUNTIME_DIR", victimRuntime.string());
      EXPECT_EQ(fs::testing::RunProgramAsUser(victim, {peer, "create-event", "victim"}, errors), 0) << Read(errors);
    }
    stdfs::remove(planted);
  }
}

}  // namespace
}  // namespace platform::ipc
