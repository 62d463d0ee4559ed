// The session table, what session events do to it, and the calls that read it (sessions,
// console session, user tokens); the environment a program started as a user gets.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "testing/ipc_namespace.h"
#include "testing/stand_in_root.h"
#include "platform/fs/paths.h"
#include "platform/ipc/named_objects.h"
#include "platform/kernel_object.h"
#include "platform/scoped_handle.h"
#include "platform/service/sessions.h"
#include "platform/service/user_token.h"
#include "platform/sync/wait.h"
#include "platform/text/codec.h"

namespace platform::service {
namespace {

// Checks table changes in memory, then the calls that read a written table, and last the launch of
// a helper program as the current user. Tables and environment blocks are first turned into lists
// of strings (Rows, Variables, RuntimeFolderOf), so a missing, doubled or misplaced entry fails
// the comparison. The launch tests create a named event, start ipc_peer with words that tell it to
// set that event, and wait: a set event shows that both the command line and the object namespace
// reached the program. The token, environment and launch tests need a passwd entry for the
// effective user.
constexpr char kUnknownUser[] = "korvo-no-such-user";
constexpr DWORD kLaunchWaitMs = 30000;

// Gives an empty string when the effective uid has no passwd entry; LookUpUser turns that into no
// identity, so the callers' assertions stop the test.
std::string CurrentUser() {
  const passwd* user = getpwuid(geteuid());
  return user != nullptr ? user->pw_name : "";
}

// A table as rows "id state user", so a mismatch prints readably.
std::vector<std::string> Rows(const std::vector<SessionEntry>& sessions) {
  std::vector<std::string> rows;
  for (const SessionEntry& session : sessions) {
    // The state prints as its number, and a session without a user leaves a trailing blank. Row
    // order counts in the comparisons.
    rows.push_back(std::to_string(session.id) + " " + std::to_string(session.state) + " " + session.user);
  }
  return rows;
}

TEST(ApplySessionEvent, MovesSessionsAsTheEventsSay) {
  const std::vector<SessionEntry> start = {{0, WTSDisconnected, ""}, {1, WTSActive, "anna"}};
  struct Case {
    const char* what;
    DWORD event;
    DWORD session;
    std::string user;
    std::vector<SessionEntry> expected;
  };
  // The expected tables also fix what must not change: a console connect of session 1 with an
  // empty user keeps both "anna" and the active state, while the same event for unknown session 3
  // adds a row that is only connected.
  const Case cases[] = {
      {"logon of a new session", WTS_SESSION_LOGON, 2, "bert",
       {{0, WTSDisconnected, ""}, {1, WTSActive, "anna"}, {2, WTSActive, "bert"}}},
      {"console connect without a user", WTS_CONSOLE_CONNECT, 3, "",
       {{0, WTSDisconnected, ""}, {1, WTSActive, "anna"}, {3, WTSConnected, ""}}},
      {"console connect of a known session keeps its user", WTS_CONSOLE_CONNECT, 1, "",
       {{0, WTSDisconnected, ""}, {1, WTSActive, "anna"}}},
      {"logon of another user", WTS_SESSION_LOGON, 1, "bert", {{0, WTSDisconnected, ""}, {1, WTSActive, "bert"}}},
      {"console disconnect", WTS_CONSOLE_DISCONNECT, 1, "", {{0, WTSDisconnected, ""}, {1, WTSDisconnected, "anna"}}},
      {"remote disconnect", WTS_REMOTE_DISCONNECT, 1, "", {{0, WTSDisconnected, ""}, {1, WTSDisconnected, "anna"}}},
      {"disconnect of an unknown session", WTS_CONSOLE_DISCONNECT, 9, "", start},
      {"logoff ends the session", WTS_SESSION_LOGOFF, 1, "", {{0, WTSDisconnected, ""}}},
      {"logoff never ends session 0", WTS_SESSION_LOGOFF, 0, "", start},
      {"lock changes nothing", WTS_SESSION_LOCK, 1, "", start},
  };
  for (const Case& test : cases) {
    // A fresh copy for each case, so no event builds on the one before it.
    std::vector<SessionEntry> sessions = start;
    ApplySessionEvent(sessions, test.event, test.session, test.user);
    EXPECT_EQ(Rows(sessions), Rows(test.expected)) << test.what;
  }
}

// gtest builds the fixture anew for each test, so root_ exists before the body runs and goes after
// it. The first test relies on this to find a table nobody has written yet.
class SessionTable : public ::testing::Test {
 protected:
  korvo::testing::ScopedTempRoot root_;
};

TEST_F(SessionTable, StartsWithSessionZeroAndKeepsWhatIsWritten) {
  // With nothing written, session 0 stands alone, and the console lookup skips id 0, so no console
  // session is found.
  EXPECT_EQ(Rows(ReadSessionTable()), Rows({{0, WTSDisconnected, ""}}));
  EXPECT_EQ(WTSGetActiveConsoleSessionId(), kNoConsoleSession);

  // The blanks in the last name check that a user name survives writing and reading as one field.
  const std::vector<SessionEntry> table = {
      {0, WTSDisconnected, ""}, {1, WTSDisconnected, "anna"}, {2, WTSActive, "user with blanks"}};
  ASSERT_TRUE(WriteSessionTable(table));
  EXPECT_EQ(Rows(ReadSessionTable()), Rows(table));
  // Session 0 is skipped by its id and session 1 because it is disconnected, which leaves 2 as the
  // first match.
  EXPECT_EQ(WTSGetActiveConsoleSessionId(), 2u);

  WTS_SESSION_INFOW* sessions = nullptr;
  DWORD count = 0;
  ASSERT_TRUE(WTSEnumerateSessions(nullptr, 0, 1, &sessions, &count));
  // An assertion rather than an expectation, because the lines below index up to row 2.
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(sessions[0].SessionId, 0u);
  EXPECT_EQ(std::u16string(sessions[0].pWinStationName), u"Services");
  EXPECT_EQ(sessions[2].SessionId, 2u);
  EXPECT_EQ(sessions[2].State, WTSActive);
  EXPECT_EQ(std::u16string(sessions[2].pWinStationName), u"Console");
  // The rows and the station names they point at share one allocation, so the names must be read
  // before this call.
  WTSFreeMemory(sessions);

  // Version 2 is refused before anything is allocated, so there is nothing to free afterwards.
  EXPECT_FALSE(WTSEnumerateSessions(nullptr, 0, 2, &sessions, &count));
  EXPECT_EQ(error::GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(SessionTable, UserTokenNeedsAKnownLoggedOnUser) {
  const std::string me = CurrentUser();
  ASSERT_FALSE(me.empty());
  // One row for each outcome of the token lookup: no user, a known user, and a name the system
  // cannot resolve. Only session 1 can yield a token.
  ASSERT_TRUE(WriteSessionTable({{0, WTSDisconnected, ""}, {1, WTSActive, me}, {2, WTSConnected, ""},
                                 {3, WTSActive, kUnknownUser}}));
  struct Case {
    DWORD session;
    DWORD error;
  };
  const Case failures[] = {
      {0, ERROR_NO_TOKEN},      // the services' session: nobody logged on
      {2, ERROR_NO_TOKEN},      // connected, nobody logged on
      {7, ERROR_NO_TOKEN},      // no such session
      {3, ERROR_NO_SUCH_USER},  // a user the system does not know
  };
  for (const Case& test : failures) {
    // Reset to null in each round, so the check below shows that a failed call left the output
    // unwritten.
    HANDLE token = nullptr;
    EXPECT_FALSE(WTSQueryUserToken(test.session, &token)) << test.session;
    EXPECT_EQ(error::GetLastError(), test.error) << test.session;
    EXPECT_EQ(token, nullptr);
  }

  HANDLE token = nullptr;
  ASSERT_TRUE(WTSQueryUserToken(1, &token));
  HANDLE duplicate = nullptr;
  // The duplicate is a second UserToken with its own copy of the identity, so each handle is
  // closed separately.
  ASSERT_TRUE(DuplicateTokenEx(token, MAXIMUM_ALLOWED, nullptr, SecurityIdentification, TokenPrimary, &duplicate));
  for (HANDLE handle : {token, duplicate}) {
    // The cast gives null for any other kind of kernel object, hence the assertion before the
    // identity is read.
    const auto* user = dynamic_cast<const UserToken*>(handle);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->identity().name, me);
    EXPECT_EQ(user->identity().uid, geteuid());
  }
  EXPECT_TRUE(CloseHandle(duplicate));
  EXPECT_TRUE(CloseHandle(token));
}

// The variables of an environment block, "name=value" each.
std::vector<std::string> Variables(const void* block) {
  std::vector<std::string> variables;
  // Each variable ends with a null and an empty string ends the block. For "A=1", null, "B=2",
  // null, null, entry moves 4 units twice, then meets the last null and stops.
  for (const auto* entry = static_cast<const char16_t*>(block); *entry != 0;) {
    const std::u16string_view variable(entry);
    variables.push_back(text::Utf16ToUtf8(variable));
    entry += variable.size() + 1;
  }
  return variables;
}

// Returns every match instead of the first, so a block that carries the variable twice fails
// against a one-element list.
std::vector<std::string> RuntimeFolderOf(const std::vector<std::string>& variables) {
  std::vector<std::string> found;
  for (const std::string& variable : variables) {
    if (variable.starts_with("XDG_RUNTIME_DIR=")) found.push_back(variable);
  }
  return found;
}

// What a login session of user `uid` gets when it is not ours: its folder under /run/user, when
// the machine has one that is the user's own.
std::vector<std::string> LoginRuntimeFolder(uid_t uid) {
  const std::string folder = "/run/user/" + std::to_string(uid);
  struct stat info {};
  // lstat does not follow a symbolic link, so a link at this path does not count as the folder;
  // RuntimeFolderOf in tokens.cpp applies the same test.
  if (lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == uid) {
    return {"XDG_RUNTIME_DIR=" + folder};
  }
  // An empty list means that the block must not carry the variable at all.
  return {};
}

// The block carries the runtime folder that a login session of the user would have, as the
// object folder follows it: the caller's own for the caller's user, never the caller's for
// another user (not even inherited).
TEST(EnvironmentBlock, CarriesTheRuntimeFolderOfTheUsersLoginSession) {
  const std::optional<UserIdentity> me = LookUpUser(CurrentUser());
  // Must differ from the effective user, or the "another user" cases would take the caller's own
  // folder.
  const std::optional<UserIdentity> other = LookUpUser(geteuid() == 0 ? "nobody" : "root");
  ASSERT_TRUE(me && other);
  korvo::testing::ScopedTempFolder runtime("korvo-runtime-");
  const std::string callers = "XDG_RUNTIME_DIR=" + runtime.path().string();
  struct Case {
    const char* what;
    const UserIdentity& user;
    bool callerHasOne;
    BOOL inherit;
    std::vector<std::string> expected;
  };
  // With inherit, the block starts as a copy of the caller's variables, so the last case checks
  // that the caller's folder is replaced or removed, not just left unset.
  const Case cases[] = {
      {"the caller's user", *me, true, false, {callers}},
      {"the caller's user, inheriting", *me, true, true, {callers}},
      {"the caller's user, the caller without one", *me, false, false, LoginRuntimeFolder(me->uid)},
      {"another user", *other, true, false, LoginRuntimeFolder(other->uid)},
      {"another user, inheriting", *other, true, true, LoginRuntimeFolder(other->uid)},
  };
  for (const Case& test : cases) {
    // Set before the block is built, since CreateEnvironmentBlock reads the variable from this
    // process at that moment. It lasts until the end of the round.
    const korvo::testing::ScopedEnv caller("XDG_RUNTIME_DIR",
                                           test.callerHasOne ? runtime.path().c_str() : nullptr);
    UserToken token(test.user);
    void* block = nullptr;
    ASSERT_TRUE(CreateEnvironmentBlock(&block, &token, test.inherit)) << test.what;
    EXPECT_EQ(RuntimeFolderOf(Variables(block)), test.expected) << test.what;
    DestroyEnvironmentBlock(block);
  }
}

// A program started with the block shares named objects with the caller: it sets an event that
// the caller made.
TEST(EnvironmentBlock, ProgramStartedWithItSeesTheCallersNamedObjects) {
  korvo::testing::ScopedTempFolder runtime("korvo-runtime-");
  // The object folder follows this variable, so it has to be in place before the event is created;
  // the block then hands the same folder to the program.
  const korvo::testing::ScopedEnv caller("XDG_RUNTIME_DIR", runtime.path().string());
  const korvo::testing::ScopedIpcNamespace objects("launch");
  // Manual reset and initially unsignalled: the signal stays until the wait below sees it, however
  // early the program sets it.
  const ScopedHandle started(ipc::CreateEvent(true, false, "Local\\Started"));
  ASSERT_NE(started.get(), nullptr);
  const std::optional<UserIdentity> me = LookUpUser(CurrentUser());
  ASSERT_TRUE(me);
  UserToken token(*me);
  void* block = nullptr;
  ASSERT_TRUE(CreateEnvironmentBlock(&block, &token, false));
  // The quotes keep a program path with blanks together as one word.
  std::u16string commandLine =
      u"\"" + text::Utf8ToUtf16((fs::ProgramFolder() / "ipc_peer").string()) + u"\" set-event Local\\Started";
  STARTUPINFOW startup{};
  PROCESS_INFORMATION process{};
  // The flag tells the call that the block holds UTF-16 text, which is what CreateEnvironmentBlock
  // produces.
  const bool ran = CreateProcessAsUser(&token, nullptr, commandLine.data(), nullptr, nullptr, false,
                                       CREATE_UNICODE_ENVIRONMENT, block, nullptr, &startup, &process);
  // Read at once, before a later call can overwrite it. The block is also freed before the
  // assertion, which would leave the test on failure.
  const DWORD startError = error::GetLastError();
  DestroyEnvironmentBlock(block);
  ASSERT_TRUE(ran) << startError;
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  // The process handles are already closed: the event, not the program's exit, shows that it ran
  // and found the object.
  EXPECT_EQ(sync::WaitForSingleObject(started.get(), kLaunchWaitMs), WAIT_OBJECT_0);
}

// As on Windows, the command line's first word is the program's own name, also when the program
// is named apart: the program sees the words after it, once each.
TEST(ProcessAsUser, TheProgramSeesTheWordsAfterTheFirstWhetherItIsNamedApartOrNot) {
  const korvo::testing::ScopedIpcNamespace objects("words");
  const std::optional<UserIdentity> me = LookUpUser(CurrentUser());
  ASSERT_TRUE(me);
  UserToken token(*me);
  const std::u16string peer = text::Utf8ToUtf16((fs::ProgramFolder() / "ipc_peer").string());
  struct Case {
    const char* what;
    std::u16string applicationName;  // empty: none
    std::u16string commandLine;
    std::string event;
  };
  // Each case has its own event name, so a signal from one launch cannot satisfy the other.
  const Case cases[] = {
      {"named by the command line", u"", u"\"" + peer + u"\" set-event Local\\FromLine", "Local\\FromLine"},
      {"named apart", peer, u"ipc_peer set-event Local\\Apart", "Local\\Apart"},
  };
  for (const Case& test : cases) {
    const ScopedHandle set(ipc::CreateEvent(true, false, test.event.c_str()));
    ASSERT_NE(set.get(), nullptr) << test.what;
    // The call takes a writable buffer and the case is const, so it gets a copy.
    std::u16string commandLine = test.commandLine;
    STARTUPINFOW startup{};
    PROCESS_INFORMATION process{};
    const bool ran = CreateProcessAsUser(&token, test.applicationName.empty() ? nullptr : test.applicationName.c_str(),
                                         commandLine.data(), nullptr, nullptr, false, 0, nullptr, nullptr, &startup,
                                         &process);
    ASSERT_TRUE(ran) << test.what << ": " << error::GetLastError();
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    EXPECT_EQ(sync::WaitForSingleObject(set.get(), kLaunchWaitMs), WAIT_OBJECT_0) << test.what;
  }
}

}  // namespace
}  // namespace platform::service
