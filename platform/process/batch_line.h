// One line of the batch files the tools write, read without a shell: a command with its
// arguments, `cd`, `start`, `if exist` and output redirection. Anything else a command
// interpreter would do (pipes, chaining, grouping, escapes) is not understood, so such a line is
// reported as unsupported and never run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::process {

enum class BatchVerb { kEmpty, kRun, kCd, kStart, kIfExist, kUnsupported };

struct BatchLine {
  BatchVerb verb = BatchVerb::kEmpty;
  // kRun and kStart: the program (or folder to open) and its arguments; kCd and kIfExist: the path.
  // Quotes are removed; backslashes are kept as written.
  std::vector<std::string> words;
  // kRun: where standard output goes ("" for nowhere), appended or replaced.
  std::string output;
  bool appendOutput = false;
  // kIfExist: the line run when the path exists (one element).
  std::vector<BatchLine> then;
  // kUnsupported: why.
  std::string reason;
};

// A pure function of the line's bytes (a trailing carriage return is ignored).
BatchLine ParseBatchLine(std::string_view line);

}  // namespace platform::process
