/*
 * Keeps the sessions as a text file with one line of id, state and user each. To apply an event, a
 * caller reads the table, passes the entries to ApplySessionEvent, which changes only memory, and
 * writes them back. No step takes a lock, so the caller must keep such sequences from overlapping.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <sstream>

#include "platform/fs/temporary_files.h"
#include "platform/service/line_channel.h"
#include "platform/service/scm_paths.h"
#include "platform/service/sessions.h"

namespace platform::service {

namespace {

constexpr char kTableName[] = "sessions";

// A table never written holds no line.
std::string ReadTable() { return OpenScmFolder().ReadFile(kTableName).value_or(""); }

}  // namespace

std::vector<SessionEntry> ReadSessionTable() {
  std::vector<SessionEntry> sessions;
  std::istringstream in(ReadTable());
  std::string line;
  while (std::getline(in, line)) {
    const std::vector<std::string> fields = SplitFields(line);
    if (fields.size() == 3) {
      sessions.push_back({ParseNumber(fields[0]), static_cast<WTS_CONNECTSTATE_CLASS>(ParseNumber(fields[1])),
                          fields[2]});
    }
  }
  // Adds session 0 in memory when the file lacks it, so even an empty table yields one entry.
  if (std::none_of(sessions.begin(), sessions.end(), [](const SessionEntry& s) { return s.id == 0; })) {
    sessions.insert(sessions.begin(), SessionEntry{0, WTSDisconnected, ""});
  }
  return sessions;
}

bool WriteSessionTable(const std::vector<SessionEntry>& sessions) {
  std::string content;
  for (const SessionEntry& session : sessions) {
    content += JoinFields({Number(session.id), Number(session.state), session.user}) + '\n';
  }
  return fs::ReplaceFileAt(OpenScmFolder().fd(), kTableName, content, {}) == 0;
}

void ApplySessionEvent(std::vector<SessionEntry>& sessions, DWORD eventType, DWORD sessionId,
                       const std::string& user) {
  auto found = std::find_if(sessions.begin(), sessions.end(),
                            [sessionId](const SessionEntry& s) { return s.id == sessionId; });
  switch (eventType) {
    case WTS_CONSOLE_CONNECT:
    case WTS_REMOTE_CONNECT:
    case WTS_SESSION_LOGON: {
      if (found == sessions.end()) {
        sessions.push_back({sessionId, WTSConnected, ""});
        // push_back may move the elements, so the iterator has to be taken again.
        found = sessions.end() - 1;
      }
      if (!user.empty()) {
        found->user = user;
      }
      // Runs after the user is updated: a new session 3 with a user becomes active, without one
      // only connected. Reconnecting without a name keeps the earlier user.
      found->state = found->user.empty() ? WTSConnected : WTSActive;
      break;
    }
    case WTS_CONSOLE_DISCONNECT:
    case WTS_REMOTE_DISCONNECT:
      if (found != sessions.end()) {
        found->state = WTSDisconnected;
      }
      break;
    case WTS_SESSION_LOGOFF:
      // Session 0 must survive a logoff.
      if (found != sessions.end() && sessionId != 0) {
        sessions.erase(found);
      }
      break;
    default:
      break;
  }
}

}  // namespace platform::service
