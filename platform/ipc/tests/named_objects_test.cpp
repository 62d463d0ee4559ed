/*
 * Exercises named events, mutexes, semaphores and mappings through the public calls, within this
 * process and against a second one, ipc_peer. The fixture gives each test its own namespace, and
 * the handle and view wrappers close objects at chosen moments, since much of what is tested
 * depends on who still holds an object. Tests with a peer create the events it will open before
 * starting it, then wait on an event to learn how far it got. The last test needs root, because it
 * plays a different user whose object folder has been tampered with.
 */
#include "platform/ipc/named_objects.h"
#include "platform/ipc/object_name.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/error/last_error.h"
#include "platform/fs/tests/other_user.h"
#include "platform/sync/wait.h"
#include "testing/peer_process.h"
#include "testing/stand_in_root.h"

namespace platform::ipc {
namespace {

// Waits that must succeed get this long; peers start slowly under the sanitizers on a loaded machine.
constexpr DWORD kGenerous = 30'000;

// unique_ptr skips the deleter for null, so a failed Create or Open is never closed. Tests call
// reset() to choose the moment of a close.
struct Closer {
  void operator()(KernelObject* handle) const { CloseHandle(handle); }
};
using Handle = std::unique_ptr<KernelObject, Closer>;

// A void pointer cannot be deleted, so the view needs a deleter of its own; it must get the exact
// address MapViewOfFile returned.
struct Unmapper {
  void operator()(void* view) const { UnmapViewOfFile(view); }
};
using View = std::unique_ptr<void, Unmapper>;

// The ipc_peer program, started from this test's own folder; killed if still running at the end.
class Peer : public korvo::testing::PeerProcess {
 public:
  // EXPECT and not ASSERT, because a fatal assertion returns from its function, which a
  // constructor does not allow.
  explicit Peer(std::vector<std::string> args) : PeerProcess("ipc_peer", std::move(args)) {
    EXPECT_TRUE(started()) << "cannot start " << program() << ": " << std::strerror(startError());
  }
  // The wait status of the ended peer.
  int Reap() { return WaitStatus(); }
};

// Gathers the names before returning, so a caller may remove files while it loops over the result.
// rfind with position 0 matches only at the start of the name.
std::vector<std::string> FilesStartingWith(const std::string& prefix) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(ObjectFolder())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0) found.push_back(name);
  }
  return found;
}

// Each test runs in a namespace of its own, so parallel runs never meet, and checks on the
// way out that closing every handle left no object file behind.
class NamedObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The name is compared with file names as it stands, so it must hold no character that
    // EscapeComponent would change.
    ns_ = korvo::testing::UniqueName("ipctest");
    namespace_.emplace("KORVO_IPC_NS", ns_);
  }

  void TearDown() override {
    // The dot keeps out namespaces that merely begin the same way: the files of ns_ + "-other" do
    // not match. Handles local to the test body are closed by now, so any object file still here
    // was leaked; only the lock file is meant to stay.
    const std::string prefix = ns_ + ".";
    for (const std::string& file : FilesStartingWith(prefix)) {
      if (file == prefix + "lock") {
        std::filesystem::remove(ObjectFolder() + "/" + file);
      } else {
        ADD_FAILURE() << "left behind: " << ObjectFolder() << "/" << file;
      }
    }
  }

  std::string ns_;
  std::optional<korvo::testing::ScopedEnv> namespace_;  // put back however the test ends
};

TEST_F(NamedObjectsTest, LocalAndPlainNamesMeetGlobalOnesDoNot) {
  Handle local(CreateEvent(true, false, "Local\\name"));
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(error::GetLastError(), ERROR_SUCCESS);
  Handle plain(OpenEvent("name"));
  EXPECT_NE(plain, nullptr);

  // Cleared first, so the error checked below must come from this call and not from an earlier
  // one.
  error::SetLastError(0);
  EXPECT_EQ(OpenEvent("Global\\name"), nullptr);
  EXPECT_EQ(error::GetLastError(), ERROR_FILE_NOT_FOUND);
  Handle global(CreateEvent(true, false, "Global\\name"));
  ASSERT_NE(global, nullptr);
  EXPECT_EQ(error::GetLastError(), ERROR_SUCCESS);

  // Signals each event in turn: setting the global one must leave the local one unset, and a set
  // through the plain name must show through the "Local\" handle.
  ASSERT_TRUE(sync::SetEvent(global.get()));
  EXPECT_EQ(sync::WaitForSingleObject(plain.get(), 0), WAIT_TIMEOUT);
  ASSERT_TRUE(sync::SetEvent(plain.get()));
  EXPECT_EQ(sync::WaitForSingleObject(local.get(), 0), WAIT_OBJECT_0);
}

TEST_F(NamedObjectsTest, UnusualNamesAreKeptApartAndMalformedOnesRefused) {
  const std::string longA = std::string(400, 'x') + "a";
  const std::string longB = std::string(400, 'x') + "b";
  // Each escaped-looking name is what its neighbour would become if '%' were left alone. The long
  // names have 401 characters and differ only in the last, which is cut from the file name, so
  // only the hash tells them apart.
  const std::vector<std::string> distinct = {"a/b", "a%2Fb", "a.b", "a%2Eb", "caf\xc3\xa9", longA, longB};
  std::vector<Handle> handles;
  for (const std::string& name : distinct) {
    // The handles stay open in the vector, so a name that landed on an earlier file would report
    // ERROR_ALREADY_EXISTS here.
    handles.emplace_back(CreateSemaphore(0, 1, name));
    ASSERT_NE(handles.back(), nullptr) << name;
    EXPECT_EQ(error::GetLastError(), ERROR_SUCCESS) << name << " met an earlier name";
  }
  // The shortened file name must also be repeatable: the same long name has to lead back to the
  // same object.
  handles.emplace_back(OpenSemaphore(longB));
  EXPECT_NE(handles.back(), nullptr);

  // The first two are empty after their prefix; the other two keep a backslash in the name proper.
  for (const char* name : {"Local\\", "Global\\", "a\\b", "Local\\a\\b"}) {
    error::SetLastError(0);
    EXPECT_EQ(CreateMutex(false, name), nullptr) << name;
    EXPECT_EQ(error::GetLastError(), ERROR_INVALID_NAME) << name;
  }
}

TEST_F(NamedObjectsTest, CreateOfAnExistingNameOpensItAndIgnoresItsArguments) {
  Handle event(CreateEvent(false, false, "event"));
  // Asks for a manual-reset, signalled event. Had either argument been applied, one of the
  // zero-timeout waits expected to time out below would succeed.
  Handle eventAgain(CreateEvent(true, true, "event"));
  ASSERT_NE(eventAgain, nullptr);
  EXPECT_EQ(error::GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(sync::WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT);
  ASSERT_TRUE(sync::SetEvent(eventAgain.get()));
  EXPECT_EQ(sync::WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(sync::WaitForSingleObject(eventAgain.get(), 0), WAIT_TIMEOUT);  // still auto-reset

  Handle semaphore(CreateSemaphore(0, 2, "semaphore"));
  Handle semaphoreAgain(CreateSemaphore(2, 5, "semaphore"));
  EXPECT_EQ(error::GetLastError(), ERROR_ALREADY_EXISTS);
  // The count goes from 0 to the first maximum, 2. With the second call's arguments it would have
  // been 2 already, and 5 would have left room for the next release.
  EXPECT_TRUE(sync::ReleaseSemaphore(semaphoreAgain.get(), 2, nullptr));
  EXPECT_FALSE(sync::ReleaseSemaphore(semaphore.get(), 1, nullptr));  // the first maximum holds
  EXPECT_EQ(error::GetLastError(), ERROR_TOO_MANY_POSTS);
  // Two waits take the count from 2 to 0 and the third finds nothing, so the refused release added
  // nothing.
  EXPECT_EQ(sync::WaitForSingleObject(semaphore.get(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(sync::WaitForSingleObject(semaphoreAgain.get(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(sync::WaitForSingleObject(semaphore.get(), 0), WAIT_TIMEOUT);

  Handle mapping(CreateFileMapping(100, "mapping"));
  Handle mappingAgain(CreateFileMapping(5000, "mapping"));
  EXPECT_EQ(error::GetLastError(), ERROR_ALREADY_EXISTS);
  // The size reported is the one asked for at creation, not rounded up to a page.
  EXPECT_EQ(GetMappingSize(mappingAgain.get()), 100u);
}

TEST_F(NamedObjectsTest, NameTakenByAnotherKindGivesInvalidHandle) {
  struct Kind {
    const char* what;
    std::function<HANDLE(const char*)> create;
    std::function<HANDLE(const char*)> open;
  };
  const std::vector<Kind> kinds = {
      {"mutex", [](const char* n) { return CreateMutex(false, n); }, [](const char* n) { return OpenMutex(n); }},
      {"event", [](const char* n) { return CreateEvent(true, false, n); }, [](const char* n) { return OpenEvent(n); }},
      {"semaphore", [](const char* n) { return CreateSemaphore(0, 1, n); },
       [](const char* n) { return OpenSemaphore(n); }},
      {"mapping", [](const char* n) { return CreateFileMapping(64, n); },
       [](const char* n) { return OpenFileMapping(n); }},
  };
  // Every kind holds the name once while the three others try both to create and to open it, which
  // makes 12 pairs. The holder is closed at the end of each round, so the next kind finds "taken"
  // free.
  for (const Kind& holder : kinds) {
    Handle held(holder.create("taken"));
    ASSERT_NE(held, nullptr) << holder.what;
    for (const Kind& other : kinds) {
      // Compared by address, as both loops walk the same vector.
      if (&other == &holder) continue;
      error::SetLastError(0);
      EXPECT_EQ(other.create("taken"), nullptr) << other.what << " over " << holder.what;
      EXPECT_EQ(error::GetLastError(), ERROR_INVALID_HANDLE) << other.what << " over " << holder.what;
      error::SetLastError(0);
      EXPECT_EQ(other.open("taken"), nullptr) << other.what << " over " << holder.what;
      EXPECT_EQ(error::GetLastError(), ERROR_INVALID_HANDLE) << other.what << " over " << holder.what;
    }
  }
  for (const Kind& kind : kinds) {
    error::SetLastError(0);
    EXPECT_EQ(kind.open("missing"), nullptr) << kind.what;
    EXPECT_EQ(error::GetLastError(), ERROR_FILE_NOT_FOUND) << kind.what;
  }
}

TEST_F(NamedObjectsTest, LastCloseFreesTheNameAndANewCreateStartsFresh) {
  Handle event(CreateEvent(true, true, "event"));
  Handle second(OpenEvent("event"));
  // Closes the creator's handle while `second` is open: the event and its signalled state must not
  // depend on who made it.
  event.reset();
  Handle third(OpenEvent("event"));
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(sync::WaitForSingleObject(third.get(), 0), WAIT_OBJECT_0);
  second.reset();
  third.reset();
  error::SetLastError(0);
  EXPECT_EQ(OpenEvent("event"), nullptr);
  EXPECT_EQ(error::GetLastError(), ERROR_FILE_NOT_FOUND);
  // Created unsignalled. If the state of the earlier event, which was signalled, had survived, the
  // wait below would succeed.
  Handle fresh(CreateEvent(true, false, "event"));
  EXPECT_EQ(error::GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(sync::WaitForSingleObject(fresh.get(), 0), WAIT_TIMEOUT);

  // A view keeps its mapping alive after the mapping handle is closed.
  Handle mapping(CreateFileMapping(64, "mapping"));
  View view(MapViewOfFile(mapping.get()));
  ASSERT_NE(view, nullptr);
  // Five bytes: the four letters and the terminating zero that EXPECT_STREQ needs.
  std::memcpy(view.get(), "kept", 5);
  mapping.reset();
  Handle reopened(OpenFileMapping("mapping"));
  ASSERT_NE(reopened, nullptr);
  View second_view(MapViewOfFile(reopened.get()));
  EXPECT_STREQ(static_cast<const char*>(second_view.get()), "kept");
  // After these two closes the first view is the only hold left, so unmapping it is what frees the
  // name.
  second_view.reset();
  reopened.reset();
  view.reset();
  EXPECT_EQ(OpenFileMapping("mapping"), nullptr);
  EXPECT_EQ(error::GetLastError(), ERROR_FILE_NOT_FOUND);
  Handle zeroed(CreateFileMapping(64, "mapping"));
  EXPECT_EQ(error::GetLastError(), ERROR_SUCCESS);
  View zeroedView(MapViewOfFile(zeroed.get()));
  const auto* bytes = static_cast<const unsigned char*>(zeroedView.get());
  EXPECT_TRUE(std::all_of(bytes, bytes + 64, [](unsigned char b) { return b == 0; }));

  // An address inside a view is not the view's start and is refused; the view stays mapped until
  // zeroedView unmaps it.
  EXPECT_FALSE(UnmapViewOfFile(bytes + 1));
  // An event handle is no mapping, so no view can be made from it.
  EXPECT_EQ(MapViewOfFile(fresh.get()), nullptr);
  EXPECT_EQ(error::GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(NamedObjectsTest, HandlesOfOneMutexShareOwnership) {
  Handle mutex(CreateMutex(true, "mutex"));
  Handle other(OpenMutex("mutex"));
  ASSERT_NE(other, nullptr);
  // Closing one handle does not give up what the thread owns through another.
  Handle closedSoon(OpenMutex("mutex"));
  // With the mutex still owned by this thread, the probe below must find it taken even after this
  // close.
  closedSoon.reset();

  // Tries the mutex from another thread, because this one already owns it and could not see it as
  // taken. The result of the wait travels back as the thread's exit code.
  struct Probe {
    HANDLE mutex;
    static DWORD Run(void* self) { return sync::WaitForSingleObject(static_cast<Probe*>(self)->mutex, 0); }
  } probe{other.get()};
  // Waits for the thread to end before reading its exit code; `probe` lives on this stack, so it
  // must outlast the thread.
  auto probeFromAnotherThread = [&] {
    Handle thread(sync::CreateThread(&Probe::Run, &probe, nullptr));
    EXPECT_EQ(sync::WaitForSingleObject(thread.get(), kGenerous), WAIT_OBJECT_0);
    DWORD result = 0;
    sync::GetExitCodeThread(thread.get(), &result);
    return result;
  };
  EXPECT_EQ(probeFromAnotherThread(), WAIT_TIMEOUT);

  EXPECT_TRUE(sync::ReleaseMutex(other.get()));  // owned through `mutex`, released through `other`
  EXPECT_FALSE(sync::ReleaseMutex(mutex.get()));
  EXPECT_EQ(error::GetLastError(), ERROR_NOT_OWNER);
  EXPECT_EQ(probeFromAnotherThread(), WAIT_OBJECT_0);  // and the probe thread ends owning it
  // The owner here was a thread that ended, not a process that died; the mutex is abandoned all
  // the same. The wait still grants ownership, so the release after it succeeds.
  EXPECT_EQ(sync::WaitForSingleObject(mutex.get(), kGenerous), WAIT_ABANDONED);
  EXPECT_TRUE(sync::ReleaseMutex(mutex.get()));
}

TEST_F(NamedObjectsTest, EventSetByAnotherProcessWakesTheWaiter) {
  // Made before the peer starts, since set-event only opens an existing event. Auto-reset, so one
  // set satisfies one wait.
  Handle event(CreateEvent(false, false, "Global\\wake"));
  Peer peer({"set-event", "Global\\wake"});
  EXPECT_EQ(sync::WaitForSingleObject(event.get(), kGenerous), WAIT_OBJECT_0);
  const int status = peer.Reap();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "peer status " << status;
  EXPECT_EQ(sync::WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT);  // the set was consumed here
}

TEST_F(NamedObjectsTest, MutexOfAKilledProcessIsAbandoned) {
  struct Case {
    const char* what;
    std::function<DWORD(HANDLE mutex, HANDLE idle)> wait;
    DWORD abandoned;
  };
  // `idle` is never set, so only the mutex can end the wait on both. It stands at index 1 of the
  // array, hence WAIT_ABANDONED_0 + 1.
  const std::vector<Case> cases = {
      {"single", [](HANDLE mutex, HANDLE) { return sync::WaitForSingleObject(mutex, kGenerous); }, WAIT_ABANDONED},
      {"any",
       [](HANDLE mutex, HANDLE idle) {
         const HANDLE objects[] = {idle, mutex};
         return sync::WaitForMultipleObjects(2, objects, false, kGenerous);
       },
       WAIT_ABANDONED_0 + 1},
  };
  for (const Case& c : cases) {
    // The peer only opens "held" and "ready", so both must exist before it starts. They are closed
    // at the end of each round, and the next case makes them anew.
    Handle mutex(CreateMutex(false, "held"));
    Handle ready(CreateEvent(true, false, "ready"));
    Handle idle(CreateEvent(true, false, "idle"));
    Peer peer({"hold-mutex", "held", "ready"});
    // The peer sets `ready` only after it has taken the mutex, so the timeout checked next cannot
    // be a matter of a slow start.
    ASSERT_EQ(sync::WaitForSingleObject(ready.get(), kGenerous), WAIT_OBJECT_0) << c.what;
    EXPECT_EQ(sync::WaitForSingleObject(mutex.get(), 0), WAIT_TIMEOUT) << c.what;

    peer.Kill();  // the wait below starts before the peer is necessarily gone
    EXPECT_EQ(c.wait(mutex.get(), idle.get()), c.abandoned) << c.what;
    peer.Reap();
    // A release succeeds only for the owner, which shows that the abandoned wait handed the mutex
    // over.
    EXPECT_TRUE(sync::ReleaseMutex(mutex.get())) << c.what;
  }
}

TEST_F(NamedObjectsTest, MappingWrittenByAnotherProcessIsSeenAndFreedWhenItDies) {
  Handle ready(CreateEvent(true, false, "ready"));
  Peer peer({"write-mapping", "shared", "hello from the peer", "ready"});
  ASSERT_EQ(sync::WaitForSingleObject(ready.get(), kGenerous), WAIT_OBJECT_0);
  {
    // Handle and view end with this block: from then on the peer's view is the only hold on the
    // mapping.
    Handle mapping(OpenFileMapping("shared"));
    ASSERT_NE(mapping, nullptr);
    EXPECT_EQ(GetMappingSize(mapping.get()), 4096u);
    View view(MapViewOfFile(mapping.get()));
    ASSERT_NE(view, nullptr);
    // The peer copies the text without a terminating zero; the string ends here because the
    // mapping began zero-filled.
    EXPECT_STREQ(static_cast<const char*>(view.get()), "hello from the peer");
  }
  peer.Kill();
  // Reaping waits until the peer is really gone and its hold with it; before that, the open below
  // could still find a live holder.
  peer.Reap();

  // The peer died holding the only view: its file is stale and the name free; using the name
  // removes the stale file.
  ASSERT_EQ(FilesStartingWith(ns_ + ".L.shared").size(), 1u);
  error::SetLastError(0);
  EXPECT_EQ(OpenFileMapping("shared"), nullptr);
  EXPECT_EQ(error::GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(FilesStartingWith(ns_ + ".L.shared").empty());
  Handle fresh(CreateFileMapping(4096, "shared"));
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(error::GetLastError(), ERROR_SUCCESS);
  View view(MapViewOfFile(fresh.get()));
  // The old text began with 'h', so a zero first byte shows new contents.
  EXPECT_EQ(static_cast<const char*>(view.get())[0], '\0');
}

TEST_F(NamedObjectsTest, IpcNamespaceSeparatesEqualNames) {
  Handle mine(CreateEvent(true, false, "same"));
  const std::string otherNs = ns_ + "-other";
  {
    // Changing the variable within one process is enough, as it is read on every call.
    const korvo::testing::ScopedEnv other("KORVO_IPC_NS", otherNs);
    error::SetLastError(0);
    EXPECT_EQ(OpenEvent("same"), nullptr);
    EXPECT_EQ(error::GetLastError(), ERROR_FILE_NOT_FOUND);
    Handle theirs(CreateEvent(true, false, "same"));
    EXPECT_EQ(error::GetLastError(), ERROR_SUCCESS);
    // Closed before its lock file is removed, since a close takes that lock. The removal is done
    // here because TearDown only looks at files beginning with ns_ and a dot.
    theirs.reset();
    std::filesystem::remove(ObjectFolder() + "/" + otherNs + ".lock");
  }
  // The first namespace is back in force, and its event was untouched by the other one's.
  Handle again(OpenEvent("same"));
  EXPECT_NE(again, nullptr);
}

TEST_F(NamedObjectsTest, OwnObjectsFolderLocalAndGlobalKeptApart) {
  Handle local(CreateEvent(true, false, "Local\\apart"));
  Handle global(CreateEvent(true, false, "Global\\apart"));
  ASSERT_NE(local, nullptr);
  ASSERT_NE(global, nullptr);
  struct stat info {};
  // lstat does not follow links, so a symbolic link to a folder would fail the check below.
  ASSERT_EQ(lstat(ObjectFolder().c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(info.st_uid, geteuid());
  EXPECT_EQ(FilesStartingWith(ns_ + ".L.apart").size(), 1u);
  EXPECT_EQ(FilesStartingWith(ns_ + ".G.apart").size(), 1u);
}

// Another user (here "nobody", run by root) whose object folder was made or filled by someone
// else: every case but the sound one is refused with access denied, never joined.
TEST_F(NamedObjectsTest, AnotherUsersFolderOrObjectIsNeverJoined) {
  if (const std::string why = fs::testing::OtherUserUnavailable(); !why.empty()) GTEST_SKIP() << why;
  // This path and the one of `planted` spell out what ObjectFolder and PathsForName build for that
  // user; a change to the naming there must be made here too.
  const std::string folder = "/dev/shm/korvo-" + std::to_string(fs::testing::kOtherUser);
  // The loop below deletes the whole folder, so one that was there before must not be touched.
  if (std::filesystem::exists(folder)) GTEST_SKIP() << folder << " is in use by that user";
  // An absolute path to the peer, which lies beside this test program.
  const std::string peer = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "ipc_peer").string();
  const std::string planted = folder + "/" + ns_ + ".L.victim";
  struct Case {
    const char* what;
    uid_t folderOwner;
    mode_t folderMode;
    bool plantObject;  // a file of root's, open to all, where the object would be
    int exitStatus;
  };
  const Case cases[] = {
      {"folder made by root", 0, 0700, false, ERROR_ACCESS_DENIED},
      {"folder open to all", fs::testing::kOtherUser, 0777, false, ERROR_ACCESS_DENIED},
      {"object planted by root", fs::testing::kOtherUser, 0700, true, ERROR_ACCESS_DENIED},
      {"a sound folder", fs::testing::kOtherUser, 0700, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(folder);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // mkdir's mode is cut by the umask, chmod's is not: under umask 022, a mkdir with 0777 would
    // give only 0755.
    ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);
    ASSERT_EQ(chown(folder.c_str(), c.folderOwner, c.folderOwner), 0);
    if (c.plantObject) {
      const int fd = open(planted.c_str(), O_CREAT | O_WRONLY, 0666);
      ASSERT_GE(fd, 0);
      // Undoes the umask, so the other user can open the file and the refusal has to come from the
      // checks made after opening.
      fchmod(fd, 0666);
      close(fd);
    }
    // create-event exits with the last error when the create fails, so access denied arrives as
    // the exit status. The sound folder must give 0, which shows that the refusals are not caused
    // by the setup itself.
    EXPECT_EQ(fs::testing::RunProgramAsOtherUser({peer, "create-event", "victim"}), c.exitStatus);
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace platform::ipc
