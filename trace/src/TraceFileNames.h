// The names of trace files: a new trace's name from the local time, the numbered parts of a
// split trace, and the folder, base name and extension of a path (either slash separates).
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace trace_names {

// "kvtr" for the MBIM trace format (non-zero), else "bin".
const char* Extension(int traceFormat);

// "20261217_083005_TraceApp.kvtr"
std::string NewTraceName(const std::tm& localTime, int traceFormat);

struct PathParts {
  std::string folder;     // drive and folder with the closing separator
  std::string base;       // file name without extension
  std::string extension;  // with its dot; empty when the name has none
};
PathParts SplitPath(std::string_view path);

// folder + base + "_" + counter + extension
std::string SplitPartName(const PathParts& current, const std::string& splitBase, int counter);

// "<folder>\*.<extension>" as the mail and the clean-up enumerate it.
std::u16string TracePattern(const std::u16string& folder, int traceFormat);

}  // namespace trace_names
