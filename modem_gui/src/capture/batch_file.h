// Writes a batch file as the tool's batches are kept: each line in its 8-bit form, ended by a
// carriage return and a line feed, nothing else.
#pragma once

#include <string>
#include <vector>

namespace quorvane {

// `path` is Windows path text; false when the file cannot be created or written.
bool WriteBatchFile(const std::u16string& path, const std::vector<std::u16string>& lines);

}  // namespace quorvane
