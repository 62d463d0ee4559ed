/*
 * Starts programs from 8-bit command lines and keeps a list of those that must be ended at exit.
 * Run starts a program and drops its handle, while RunUntilStopped passes it to Hold, which first
 * removes entries that have ended. EndRunning empties the list, waits for programs that may end by
 * themselves, then ends each remaining process tree and names the survivors.
 */
#include "modem_gui/src/shell/started_programs.h"

#include <algorithm>

#include "platform/process/command_line.h"
#include "platform/text/codec.h"

namespace quorvane {

namespace {

using Clock = std::chrono::steady_clock;

std::unique_ptr<platform::process::Process> Start(const std::string& commandLine, bool hidden) {
  return platform::process::Start(platform::text::Utf8ToUtf16(commandLine), u"",
                                  hidden ? platform::process::Show::kHidden : platform::process::Show::kNormal);
}

// The program's file name, as the command line names it (".\Quorvanecmd.exe" is "Quorvanecmd.exe").
std::u16string ProgramName(const std::string& commandLine) {
  const std::vector<std::u16string> words = platform::process::SplitCommandLine(platform::text::Utf8ToUtf16(commandLine));
  // A command line without words has no program name, and front() needs at least one.
  if (words.empty()) return u"";
  const std::u16string& program = words.front();
  const std::size_t folder = program.find_last_of(u"\\/");
  return folder == std::u16string::npos ? program : program.substr(folder + 1);
}

std::u16string Id(pid_t pid) { return platform::text::Utf8ToUtf16(std::to_string(pid)); }

}  // namespace

bool StartedPrograms::Run(const std::string& commandLine, bool hidden) {
  // Its exit status is still collected when the handle goes.
  return Start(commandLine, hidden) != nullptr;
}

bool StartedPrograms::RunUntilStopped(const std::string& commandLine, std::chrono::milliseconds endsAloneWithin) {
  // This Process object is destroyed on return, so later calls rely only on the HeldProgram that
  // Hold makes from it.
  const std::unique_ptr<platform::process::Process> program = Start(commandLine, true);
  if (program == nullptr) return false;
  Hold(ProgramName(commandLine), *program, endsAloneWithin);
  return true;
}

void StartedPrograms::Hold(std::u16string name, const platform::process::Process& program,
                           std::chrono::milliseconds endsAloneWithin) {
  // Programs of earlier collections that have ended need holding no longer.
  held_.erase(std::remove_if(held_.begin(), held_.end(), [](const Held& held) { return held.program.Ended(); }),
              held_.end());
  held_.push_back(Held{std::move(name), platform::process::HeldProgram(program), endsAloneWithin});
}

std::vector<std::u16string> StartedPrograms::EndRunning() {
  // Taking the whole list first means a second call finds nothing to end.
  std::vector<Held> held = std::move(held_);
  held_.clear();
  // The times to end alone run side by side, from now.
  const Clock::time_point start = Clock::now();
  for (const Held& program : held) {
    // Each wait counts from the shared start, so the waits do not add up: with 3000 and 5000 ms, a
    // first wait of 3000 leaves the second at most 2000.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(start + program.endsAloneWithin - Clock::now());
    if (left.count() > 0) program.program.WaitEnded(left);
  }
  std::vector<std::u16string> left;
  for (const Held& program : held) {
    for (pid_t survivor : platform::process::EndProcessTree(program.program, times_)) {
      // A survivor other than the held process itself is one of its descendants, so it is named
      // through the program that was started.
      left.push_back(survivor == program.program.pid()
                         ? program.name + u" (process " + Id(survivor) + u")"
                         : u"a program started by " + program.name + u" (process " + Id(survivor) + u")");
    }
  }
  return left;
}

}  // namespace quorvane
