// Sessions of the table, user tokens and environment blocks.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/service/sessions.h"
#include "platform/service/user_token.h"
#include "platform/text/codec.h"

extern char** environ;

namespace platform::service {
namespace {

bool Fail(DWORD code) {
  error::SetLastError(code);
  return false;
}

constexpr char16_t kServicesStation[] = u"Services";
constexpr char16_t kConsoleStation[] = u"Console";

// The runtime folder a login session of the user would have, where named objects live: ours when
// the user is the one we run as and we have one; else /run/user/<uid> when it is there and the
// user's own; else none.
std::optional<std::string> RuntimeFolderOf(const UserIdentity& identity) {
  if (identity.uid == geteuid()) {
    if (const char* own = std::getenv("XDG_RUNTIME_DIR"); own != nullptr && *own != '\0') {
      return std::string(own);
    }
  }
  const std::string folder = "/run/user/" + std::to_string(identity.uid);
  struct stat info {};
  if (lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == identity.uid) {
    return folder;
  }
  return std::nullopt;
}

}  // namespace

std::optional<UserIdentity> LookUpUser(const std::string& user) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (user.empty() || getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr) {
    return std::nullopt;
  }
  return UserIdentity{found->pw_uid, found->pw_gid, found->pw_name, found->pw_dir, found->pw_shell};
}

bool WTSEnumerateSessions(void* server, DWORD reserved, DWORD version, WTS_SESSION_INFOW** sessions,
                          DWORD* count) {
  if (server != nullptr || reserved != 0 || version != 1 || sessions == nullptr || count == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  const std::vector<SessionEntry> table = ReadSessionTable();
  // One block, freed whole by WTSFreeMemory: the rows, then the two station names they point at.
  const std::size_t rowsSize = table.size() * sizeof(WTS_SESSION_INFOW);
  auto* block = static_cast<unsigned char*>(
      std::malloc(rowsSize + sizeof kServicesStation + sizeof kConsoleStation));
  if (block == nullptr) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  auto* services = reinterpret_cast<char16_t*>(block + rowsSize);
  auto* console = services + sizeof kServicesStation / sizeof(char16_t);
  std::memcpy(services, kServicesStation, sizeof kServicesStation);
  std::memcpy(console, kConsoleStation, sizeof kConsoleStation);
  auto* rows = reinterpret_cast<WTS_SESSION_INFOW*>(block);
  for (std::size_t i = 0; i < table.size(); ++i) {
    rows[i] = {table[i].id, table[i].id == 0 ? services : console, table[i].state};
  }
  *sessions = rows;
  *count = static_cast<DWORD>(table.size());
  return true;
}

void WTSFreeMemory(void* memory) { std::free(memory); }

DWORD WTSGetActiveConsoleSessionId() {
  for (const SessionEntry& session : ReadSessionTable()) {
    if (session.id != 0 && (session.state == WTSActive || session.state == WTSConnected)) {
      return session.id;
    }
  }
  return kNoConsoleSession;
}

bool WTSQueryUserToken(DWORD sessionId, HANDLE* token) {
  if (token == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  for (const SessionEntry& session : ReadSessionTable()) {
    if (session.id != sessionId) {
      continue;
    }
    if (session.user.empty()) {
      break;
    }
    const std::optional<UserIdentity> identity = LookUpUser(session.user);
    if (!identity) {
      return Fail(ERROR_NO_SUCH_USER);
    }
    *token = new UserToken(*identity);
    return true;
  }
  return Fail(ERROR_NO_TOKEN);
}

bool DuplicateTokenEx(HANDLE token, DWORD /*desiredAccess*/, SECURITY_ATTRIBUTES* /*attributes*/,
                      SECURITY_IMPERSONATION_LEVEL /*level*/, TOKEN_TYPE /*type*/, HANDLE* newToken) {
  const auto* source = dynamic_cast<const UserToken*>(token);
  if (source == nullptr) {
    return Fail(ERROR_INVALID_HANDLE);
  }
  if (newToken == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  *newToken = new UserToken(source->identity());
  return true;
}

bool CreateEnvironmentBlock(void** environment, HANDLE token, BOOL inherit) {
  const auto* user = dynamic_cast<const UserToken*>(token);
  if (environment == nullptr || user == nullptr) {
    return Fail(environment == nullptr ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
  }
  const UserIdentity& identity = user->identity();
  std::vector<std::string> variables;
  if (inherit) {
    for (char** entry = environ; *entry != nullptr; ++entry) {
      variables.emplace_back(*entry);
    }
  }
  const auto set = [&variables](const std::string& name, const std::optional<std::string>& value) {
    const std::string prefix = name + "=";
    std::erase_if(variables, [&prefix](const std::string& v) { return v.starts_with(prefix); });
    if (value) {
      variables.push_back(prefix + *value);
    }
  };
  set("HOME", identity.home);
  set("USER", identity.name);
  set("LOGNAME", identity.name);
  set("SHELL", identity.shell);
  set("PATH", "/usr/local/bin:/usr/bin:/bin");
  // The object folder follows XDG_RUNTIME_DIR: set as a login session of the user sets it, the
  // program shares named objects with the user's other programs.
  set("XDG_RUNTIME_DIR", RuntimeFolderOf(identity));
  // The stand-in machine's own settings: every process of the machine sees the same root and
  // the same object namespace.
  for (const char* name : {"KORVO_ROOT", "KORVO_IPC_NS"}) {
    if (const char* value = std::getenv(name); value != nullptr) {
      set(name, std::string(value));
    }
  }
  std::u16string block;
  for (const std::string& variable : variables) {
    block += text::Utf8ToUtf16(variable);
    block += u'\0';
  }
  block += u'\0';
  auto* copy = new char16_t[block.size()];
  std::memcpy(copy, block.data(), block.size() * sizeof(char16_t));
  *environment = copy;
  return true;
}

bool DestroyEnvironmentBlock(void* environment) {
  delete[] static_cast<char16_t*>(environment);
  return true;
}

}  // namespace platform::service
