// What the batch runner's error output says of one line of a batch: the runner reports every
// line it skipped or whose command failed, right after that command's own error output, as
// "korvo_batch: <file>: line <n>: <what happened>" ("... line <n> skipped (<why>): <line>").
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace quorvane {

struct BatchLineReport {
  // The runner's words after the line number: "7z.exe ended with 2", "cannot start x (error 2)".
  std::string what;
  // The command's exit code, when it ran and ended with one other than 0.
  std::optional<DWORD> exitCode;
  // The command's own error output, its lines joined by single blanks (its last 512 characters).
  std::string output;
};

// The report of line `number` (1-based), or nullopt when the runner reported nothing of it (the
// line ran, and its command ended with 0).
std::optional<BatchLineReport> FindBatchLineReport(std::string_view errorOutput, std::size_t number);

}  // namespace quorvane
