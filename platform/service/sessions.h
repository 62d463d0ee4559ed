// Sessions, user tokens and starting a program as a user.
//
// The session table lives in the stand-in root (<root>/scm/sessions: id, state, user per line);
// session 0 is the services' session and always present. A token is a user's identity (uid,
// gid, name, home, shell from the user database). Starting a program as a user changes its uid
// and gid when the caller runs as root; otherwise the program runs as the caller.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/service/service.h"
#include "platform/types.h"

inline constexpr DWORD WTS_CURRENT_SERVER_HANDLE_VALUE = 0;
inline constexpr DWORD MAXIMUM_ALLOWED = 0x02000000;
inline constexpr DWORD CREATE_UNICODE_ENVIRONMENT = 0x00000400;
inline constexpr DWORD NORMAL_PRIORITY_CLASS = 0x00000020;
inline constexpr DWORD kNoConsoleSession = 0xFFFFFFFF;

enum WTS_CONNECTSTATE_CLASS : DWORD {
  WTSActive = 0,
  WTSConnected = 1,
  WTSConnectQuery = 2,
  WTSShadow = 3,
  WTSDisconnected = 4,
  WTSIdle = 5,
  WTSListen = 6,
  WTSReset = 7,
  WTSDown = 8,
  WTSInit = 9,
};

enum SECURITY_IMPERSONATION_LEVEL : DWORD {
  SecurityAnonymous = 0,
  SecurityIdentification = 1,
  SecurityImpersonation = 2,
  SecurityDelegation = 3,
};

enum TOKEN_TYPE : DWORD { TokenPrimary = 1, TokenImpersonation = 2 };

struct WTS_SESSION_INFOW {
  DWORD SessionId;
  char16_t* pWinStationName;
  WTS_CONNECTSTATE_CLASS State;
};

struct STARTUPINFOW {
  DWORD cb;
  char16_t* lpReserved;
  char16_t* lpDesktop;
  char16_t* lpTitle;
  DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute, dwFlags;
  WORD wShowWindow, cbReserved2;
  BYTE* lpReserved2;
  HANDLE hStdInput, hStdOutput, hStdError;
};

struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};

// One row of the session table.
struct SessionEntry {
  DWORD id = 0;
  WTS_CONNECTSTATE_CLASS state = WTSDisconnected;
  std::string user;  // empty: nobody logged on
};

namespace platform::service {

// The server must be WTS_CURRENT_SERVER_HANDLE (null); version must be 1. The list is freed
// with WTSFreeMemory.
bool WTSEnumerateSessions(void* server, DWORD reserved, DWORD version, WTS_SESSION_INFOW** sessions,
                          DWORD* count);
void WTSFreeMemory(void* memory);
// The session at the console: the first one besides 0 that is active or connected;
// kNoConsoleSession when there is none.
DWORD WTSGetActiveConsoleSessionId();
// The token of the session's logged-on user: 1008 when nobody is logged on there, 1317 when the
// user is unknown to the system.
bool WTSQueryUserToken(DWORD sessionId, HANDLE* token);
bool DuplicateTokenEx(HANDLE token, DWORD desiredAccess, SECURITY_ATTRIBUTES* attributes,
                      SECURITY_IMPERSONATION_LEVEL level, TOKEN_TYPE type, HANDLE* newToken);
// The user's environment (HOME, USER, LOGNAME, SHELL, PATH, XDG_RUNTIME_DIR and the stand-in's
// own variables KORVO_ROOT and KORVO_IPC_NS), or the caller's with the user's on top when
// `inherit`: UTF-16 "name=value" strings, each ended by a null, the block by one more.
// XDG_RUNTIME_DIR is what a login session of the user gets, so the program shares named objects
// with the user's other programs: the caller's own when the user is the effective user and the
// caller has it set, else /run/user/<uid> when that is the user's own folder, else none (an
// inherited one is dropped).
bool CreateEnvironmentBlock(void** environment, HANDLE token, BOOL inherit);
bool DestroyEnvironmentBlock(void* environment);
// Starts the program as the token's user and returns once it runs (or failed to start: 2 when
// the program does not exist). The process and thread handles only identify it; the caller
// closes them, and the program is never the caller's child to wait for. The program is
// `applicationName`, or else the command line's first word; it is given the command line's words
// after the first.
bool CreateProcessAsUser(HANDLE token, const char16_t* applicationName, char16_t* commandLine,
                         SECURITY_ATTRIBUTES* processAttributes, SECURITY_ATTRIBUTES* threadAttributes,
                         BOOL inheritHandles, DWORD creationFlags, void* environment,
                         const char16_t* currentDirectory, STARTUPINFOW* startupInfo,
                         PROCESS_INFORMATION* processInformation);

// The session table as stored (session 0 included).
std::vector<SessionEntry> ReadSessionTable();
bool WriteSessionTable(const std::vector<SessionEntry>& sessions);
// What a session event does to the table: a logon or console connect makes the session active
// (for `user` when one is given), a disconnect leaves it disconnected, a logoff ends it; other
// events change nothing.
void ApplySessionEvent(std::vector<SessionEntry>& sessions, DWORD eventType, DWORD sessionId,
                       const std::string& user);

// Windows command-line splitting: blanks separate, double quotes group, backslashes escape a
// quote only when they precede it.
std::vector<std::u16string> SplitCommandLine(std::u16string_view commandLine);

}  // namespace platform::service
