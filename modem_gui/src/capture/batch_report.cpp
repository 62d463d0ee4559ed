/*
 * Finds, in the batch runner's error output, the report of one numbered line together with what
 * its command printed. FindBatchLineReport walks the text line by line: ParseRunnerLine tells the
 * runner's own lines from command output, which is gathered until the report that closes it.
 * ExitCodeOf then reads the code from the report's words. The texts are views into the caller's
 * buffer until the result copies them.
 */
#include "modem_gui/src/capture/batch_report.h"

#include <charconv>

namespace quorvane {

namespace {

constexpr std::string_view kRunnerPrefix = "korvo_batch: ";
constexpr std::string_view kLineMark = ": line ";
constexpr std::string_view kEndedWith = " ended with ";
// A command's complaint is its last words; a flood before them is cut off.
constexpr std::size_t kOutputKept = 512;

struct RunnerLine {
  std::size_t number = 0;
  std::string_view what;
};

// A line the runner wrote: its prefix, the batch file's name, then the line number.
std::optional<RunnerLine> ParseRunnerLine(std::string_view text) {
  if (text.substr(0, kRunnerPrefix.size()) != kRunnerPrefix) return std::nullopt;
  const std::size_t mark = text.find(kLineMark, kRunnerPrefix.size());
  if (mark == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(mark + kLineMark.size());
  RunnerLine line;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), line.number);
  if (error != std::errc() || end == rest.data()) return std::nullopt;
  rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
  if (rest.substr(0, 2) == ": ") rest.remove_prefix(2);
  else if (rest.substr(0, 1) == " ") rest.remove_prefix(1);
  else return std::nullopt;
  line.what = rest;
  return line;
}

std::optional<DWORD> ExitCodeOf(std::string_view what) {
  // The last match counts, so a command whose own text holds these words does not hide the code.
  const std::size_t ended = what.rfind(kEndedWith);
  if (ended == std::string_view::npos) return std::nullopt;
  const std::string_view digits = what.substr(ended + kEndedWith.size());
  DWORD code = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code);
  // The code must fill the rest of the text: "2" is taken, while "2 files", an empty rest or an
  // overflowing number gives none.
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
  return code;
}

}  // namespace

std::optional<BatchLineReport> FindBatchLineReport(std::string_view errorOutput, std::size_t number) {
  std::string pending;  // error output of the command the next report is about
  while (!errorOutput.empty()) {
    const std::size_t end = errorOutput.find('\n');
    std::string_view text = errorOutput.substr(0, end);
    errorOutput.remove_prefix(end == std::string_view::npos ? errorOutput.size() : end + 1);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (const std::optional<RunnerLine> runner = ParseRunnerLine(text)) {
      if (runner->number == number) {
        return BatchLineReport{std::string(runner->what), ExitCodeOf(runner->what), pending};
      }
      // The output gathered so far belonged to the line just reported, not to the one sought.
      pending.clear();
      continue;
    }
    if (text.find_first_not_of(" \t") == std::string_view::npos) continue;
    if (!pending.empty()) pending.push_back(' ');
    pending.append(text);
    if (pending.size() > kOutputKept) pending.erase(0, pending.size() - kOutputKept);
  }
  return std::nullopt;
}

}  // namespace quorvane
