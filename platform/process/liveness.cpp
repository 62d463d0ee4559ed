#include "platform/process/liveness.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>

namespace platform::process {
namespace {

constexpr int kStartTimeField = 22;  // of /proc/<pid>/stat, counted from 1

struct StatFields {
  bool exists = false;
  char state = '?';
  pid_t parent = 0;
  std::uint64_t startTime = 0;
};

// The state (field 3), parent (field 4) and start time of /proc/<pid>/stat. The command name (field 2) may hold
// blanks and parentheses, so the fields are counted from its last ')'.
StatFields ReadStat(pid_t pid) {
  StatFields fields;
  if (pid <= 0) return fields;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return fields;
  const std::size_t afterName = text.rfind(')');
  if (afterName == std::string::npos) return fields;
  std::istringstream words(text.substr(afterName + 1));
  std::string word;
  for (int index = 3; index <= kStartTimeField; ++index) {
    if (!(words >> word)) return fields;
    if (index == 3) fields.state = word.front();
    if (index == 4 && std::from_chars(word.data(), word.data() + word.size(), fields.parent).ec != std::errc{}) {
      return fields;
    }
  }
  if (std::from_chars(word.data(), word.data() + word.size(), fields.startTime).ec != std::errc{}) return fields;
  fields.exists = true;
  return fields;
}

}  // namespace

std::uint64_t ProcessStartTime(pid_t pid) {
  const StatFields fields = ReadStat(pid);
  return fields.exists ? fields.startTime : 0;
}

pid_t ParentProcess(pid_t pid) {
  const StatFields fields = ReadStat(pid);
  return fields.exists ? fields.parent : 0;
}

bool IsProcessStoppedOrEnded(pid_t pid) {
  const StatFields fields = ReadStat(pid);
  // 't': held by a tracer, which also keeps it from running on.
  return !fields.exists || fields.state == 'T' || fields.state == 't' || fields.state == 'Z' || fields.state == 'X';
}

bool IsProcessAlive(pid_t pid, std::uint64_t startTime) {
  const StatFields fields = ReadStat(pid);
  if (!fields.exists || fields.state == 'Z' || fields.state == 'X') return false;
  return startTime == 0 || fields.startTime == startTime;
}

}  // namespace platform::process
