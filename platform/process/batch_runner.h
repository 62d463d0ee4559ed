// Runs the batch files the tools write, line by line, in order, without a command interpreter:
// each line is read by ParseBatchLine; a command is started and waited for before the next line,
// `start` is not waited for, and a line that is not understood is logged and skipped.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/process/process.h"

namespace platform::process {

struct BatchOptions {
  // Where the batch starts (native); `cd` lines move it.
  std::filesystem::path folder;
  // Values for %NAME% references, looked up before the process environment. A reference is
  // replaced inside the one argument that holds it, so a value never becomes more arguments,
  // a redirection or another command. "%%" is one percent sign.
  std::vector<std::pair<std::string, std::string>> environment;
  // Receives a line for every skipped line and every command that failed; never argument values.
  std::function<void(const std::string&)> log;
};

// The number of lines that were skipped or whose command could not start or ended with an exit
// code other than 0.
int RunBatch(std::string_view content, const BatchOptions& options);

// Runs the batch file (Windows path text, relative to `folder`) in a runner process of its own,
// hidden, as the shell's "open" verb does; the caller may wait for it or let it run. Null with the
// last error set when the runner cannot start. `errorFile` (native, made anew), when named,
// receives the runner's standard error: the commands' own error output, each failed command's
// followed by the runner's report of it, "korvo_batch: <file>: line <n>: ..." (see RunBatch's log).
std::unique_ptr<Process> StartBatch(std::u16string_view batchFile, std::u16string_view folder,
                                    const std::vector<std::pair<std::string, std::string>>& environment,
                                    const std::filesystem::path& errorFile = {});

// The runner program's name, beside the calling program.
inline constexpr const char* kBatchRunnerProgram = "korvo_batch";

}  // namespace platform::process
