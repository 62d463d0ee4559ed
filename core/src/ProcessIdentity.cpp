/*
 * Identifies a process by its pid, its kernel start time and the boot it ran in, so that a pid
 * given out again, even after a restart, does not pass for the old process. OfThisProcess collects
 * the three values from /proc, Text and FromText carry them through one line of text, and
 * IsRunning reads /proc again and compares. A /proc file that cannot be read shows up as empty
 * text or an empty optional, not as an error code.
 */
#include "Mendrake/ProcessIdentity.h"

#include <unistd.h>

#include <charconv>
#include <vector>

#include "platform/fs/input_file.h"

namespace {

// A failed read and an empty file look alike to the callers: both give empty text.
std::string ReadProcFile(const std::string& path) {
  std::string text;
  return platform::fs::ReadInputFile(path, text, platform::fs::InputLinks::kFollow, 4096) == 0 ? text : std::string();
}

std::string CurrentBoot() {
  std::string boot = ReadProcFile("/proc/sys/kernel/random/boot_id");
  while (!boot.empty() && (boot.back() == '\n' || boot.back() == ' ')) boot.pop_back();
  return boot;
}

struct ProcessStat {
  char state = 0;
  unsigned long long startTicks = 0;
};

// The state and start time of a process; its name, which may hold blanks and parentheses, ends
// at the last ")".
std::optional<ProcessStat> ReadProcessStat(long pid) {
  const std::string text = ReadProcFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t nameEnd = text.rfind(')');
  if (nameEnd == std::string::npos) return std::nullopt;
  std::vector<std::string_view> fields;
  std::string_view rest = std::string_view(text).substr(nameEnd + 1);
  // Blanks and newlines both separate fields and runs of them are skipped, so the file's closing
  // newline adds no empty field.
  while (!rest.empty()) {
    const std::size_t start = rest.find_first_not_of(" \n");
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    const std::size_t end = rest.find_first_of(" \n");
    fields.push_back(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
  }
  // Counted from the state, field 3 of the file; the start time is field 22.
  constexpr std::size_t kState = 0, kStartTime = 19;
  // Index 19 is read below, so at least 20 fields must follow the name.
  if (fields.size() <= kStartTime || fields[kState].size() != 1) return std::nullopt;
  ProcessStat stat;
  stat.state = fields[kState][0];
  const std::string_view start = fields[kStartTime];
  if (std::from_chars(start.data(), start.data() + start.size(), stat.startTicks).ec != std::errc()) {
    return std::nullopt;
  }
  return stat;
}

// The word after `key` and one blank, up to the next blank or the end; `text` moves past it.
std::optional<std::string_view> Field(std::string_view& text, std::string_view key) {
  // At least one character must follow the blank: "pid " has 4 characters, which is 3 + 1, and is
  // refused.
  if (!text.starts_with(key) || text.size() <= key.size() + 1 || text[key.size()] != ' ') return std::nullopt;
  text.remove_prefix(key.size() + 1);
  const std::size_t end = text.find(' ');
  const std::string_view word = text.substr(0, end);
  // After the last word the text becomes empty, which is how FromText sees that nothing follows
  // the boot.
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  if (word.empty()) return std::nullopt;
  return word;
}

// The whole word must be the number: "12x" stops at the x and is refused, as are an empty word and
// a value too large for the type.
template <class Number>
bool ParseNumber(std::string_view text, Number* number) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *number);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

ProcessIdentity ProcessIdentity::OfThisProcess() {
  ProcessIdentity identity;
  identity.pid = static_cast<long>(::getpid());
  if (const std::optional<ProcessStat> stat = ReadProcessStat(identity.pid)) identity.startTicks = stat->startTicks;
  identity.boot = CurrentBoot();
  return identity;
}

std::string ProcessIdentity::Text() const {
  return "pid " + std::to_string(pid) + " start " + std::to_string(startTicks) + " boot " + boot;
}

// Accepts the fields in the order Text writes them. From "pid 12 start 345 boot ab", the first
// Field call returns "12" and leaves "start 345 boot ab" for the next; "boot ab x" would leave "x"
// and be refused.
std::optional<ProcessIdentity> ProcessIdentity::FromText(std::string_view text) {
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  ProcessIdentity identity;
  const std::optional<std::string_view> pid = Field(text, "pid");
  if (!pid || !ParseNumber(*pid, &identity.pid) || identity.pid <= 0) return std::nullopt;
  const std::optional<std::string_view> start = Field(text, "start");
  if (!start || !ParseNumber(*start, &identity.startTicks)) return std::nullopt;
  const std::optional<std::string_view> boot = Field(text, "boot");
  if (!boot || !text.empty()) return std::nullopt;
  identity.boot = std::string(*boot);
  return identity;
}

bool ProcessIdentity::IsRunning() const {
  // Start ticks are counted from the boot, so they can only be compared within the same one.
  if (boot != CurrentBoot()) return false;
  const std::optional<ProcessStat> stat = ReadProcessStat(pid);
  // A process that has ended keeps its stat entry as a zombie (Z) until its parent collects it, so
  // a matching start time alone is not enough.
  return stat && stat->startTicks == startTicks && stat->state != 'Z' && stat->state != 'X';
}
