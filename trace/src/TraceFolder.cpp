/*
 * Makes a folder when nothing exists under its name yet, and expands a wildcard pattern into a
 * list of file paths.
 */
#include "TraceFolder.h"

#include "Mendrake/CFileIo.h"
#include "Mendrake/CTString.h"
#include "Mendrake/Parvell.h"
#include "SollwickLog.h"
#include "TraceFileNames.h"
#include "platform/zip/zip.h"

void MakeTraceFolder(const std::string& folder) {
  if (!CFileIo::FileExists(folder.c_str()) && !Parvell::MakeDirectory(folder.c_str())) {
    SOLLWICK_LOG_ERROR("Cann't create directory : %s", folder.c_str());
  }
}

std::vector<std::string> FilesMatching(const std::u16string& pattern) {
  // Only the file name of each match is used: the results keep the pattern's own folder spelling,
  // closing separator included.
  const std::string prefix = trace_names::SplitPath(static_cast<std::string>(CTString(pattern))).folder;
  std::vector<std::string> files;
  for (const auto& file : platform::zip::MatchFiles(pattern)) files.push_back(prefix + file.filename().string());
  return files;
}
