/*
 * Builds and takes apart trace file names as plain text, without looking at the disk.
 */
#include "TraceFileNames.h"

#include "Mendrake/CTString.h"

namespace trace_names {

// Only format 0 gives "bin"; any other value, negative ones included, gives "kvtr".
const char* Extension(int traceFormat) { return traceFormat != 0 ? "kvtr" : "bin"; }

std::string NewTraceName(const std::tm& localTime, int traceFormat) {
  CTString name;
  // The tm fields count years from 1900 and months from 0, so tm_mon 2 is written as 03. Zero
  // padding keeps names in time order when sorted.
  name.Format("%4d%02d%02d_%02d%02d%02d_TraceApp.%s", localTime.tm_year + 1900, localTime.tm_mon + 1,
              localTime.tm_mday, localTime.tm_hour, localTime.tm_min, localTime.tm_sec, Extension(traceFormat));
  return static_cast<std::string>(name);
}

PathParts SplitPath(std::string_view path) {
  std::size_t nameStart = path.find_last_of("\\/");
  // Without a slash a drive prefix still counts as the folder: "C:log.bin" gives "C:", "log" and
  // ".bin".
  nameStart = nameStart == std::string_view::npos ? (path.size() >= 2 && path[1] == ':' ? 2 : 0) : nameStart + 1;
  const std::string_view name = path.substr(nameStart);
  // Searched in the name alone, so a dot in a folder is not taken for an extension.
  const std::size_t dot = name.rfind('.');
  PathParts parts;
  parts.folder = std::string(path.substr(0, nameStart));
  parts.base = std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
  parts.extension = dot == std::string_view::npos ? std::string() : std::string(name.substr(dot));
  return parts;
}

std::string SplitPartName(const PathParts& current, const std::string& splitBase, int counter) {
  return current.folder + splitBase + "_" + std::to_string(counter) + current.extension;
}

std::u16string TracePattern(const std::u16string& folder, int traceFormat) {
  CTString pattern;
  // The extension is narrow text in a wide format, hence %S beside %s.
  pattern.Format(u"%s\\*.%S", folder.c_str(), Extension(traceFormat));
  return static_cast<std::u16string>(pattern);
}

}  // namespace trace_names
