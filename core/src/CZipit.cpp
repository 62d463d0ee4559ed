#include "Mendrake/CZipit.h"

#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "MendrakeLog.h"
#include "PathParts.h"
#include "platform/fs/paths.h"
#include "platform/zip/zip.h"

namespace {

std::filesystem::path Native(CTString path) { return platform::fs::ToNativePath(static_cast<std::u16string>(path)); }

}  // namespace

CZipit::CZipit() = default;

CZipit::~CZipit() = default;

void CZipit::Initalize() { m_files.clear(); }

bool CZipit::Zip(CTString pattern, CTString archive, bool move) {
  // Names of an earlier call may have been moved away since: each call zips what it finds.
  m_files.clear();
  if (!MakeFileList(pattern)) {
    return false;
  }
  MENDRAKE_LOG_TRACE("**** Start Zip ****");
  const bool zipped = CreateZipFile(static_cast<std::string>(archive).c_str()) && Zipfiles(archive, move);
  MENDRAKE_LOG_TRACE("**** Zip Finished ****");
  return zipped;
}

bool CZipit::Zip(std::deque<CTString>& files, CTString archive, bool move) {
  m_files = files;
  MENDRAKE_LOG_TRACE("**** Start Zip ****");
  const bool zipped = CreateZipFile(static_cast<std::string>(archive).c_str()) && Zipfiles(archive, move);
  MENDRAKE_LOG_TRACE("**** Zip Finished ****");
  return zipped;
}

bool CZipit::Unzip(CTString archive, CTString folder) {
  const platform::zip::Result result = platform::zip::ExtractAll(Native(archive), Native(folder));
  if (!result.ok()) {
    MENDRAKE_LOG_ERROR("Unzip of %s failed with: %d (%s)", static_cast<const char*>(archive), result.error,
                       result.reason.c_str());
    return false;
  }
  return true;
}

bool CZipit::CreateZipFile(const char* path) {
  if (path == nullptr) {
    return false;
  }
  const platform::zip::Result result = platform::zip::CreateEmptyArchive(platform::fs::ToNativePath(path));
  if (!result.ok()) {
    MENDRAKE_LOG_ERROR("Could not create %s: %s", path, result.reason.c_str());
  }
  return result.ok();
}

bool CZipit::MakeFileList(CTString pattern) {
  const std::string folder = path_parts::DriveAndFolder(static_cast<std::string>(pattern));
  for (const std::filesystem::path& file : platform::zip::MatchFiles(static_cast<std::u16string>(pattern))) {
    // Kept as the pattern's folder text and the found name, as the callers wrote the path.
    m_files.emplace_back(folder + file.filename().string());
  }
  MENDRAKE_LOG_TRACE("Found %d files to zip", static_cast<int>(m_files.size()));
  return !m_files.empty();
}

bool CZipit::Zipfiles(CTString archive, bool move) {
  std::vector<std::filesystem::path> files;
  for (CTString& file : m_files) {
    MENDRAKE_LOG_TRACE("Zip up file %s", static_cast<const char*>(file));
    std::filesystem::path native = Native(file);
    std::error_code failure;
    if (!std::filesystem::is_regular_file(native, failure)) {
      // As with the shell's copy, a file that is not there is left out and the others go in.
      MENDRAKE_LOG_ERROR("Zip up file %s skipped: no such file", static_cast<const char*>(file));
      continue;
    }
    files.push_back(std::move(native));
  }
  if (files.empty()) return true;  // the empty archive stands
  // All files go in at once and the archive is complete when the call returns: nothing to
  // wait for, and sources are moved only once the archive is written.
  const platform::zip::Result result = platform::zip::AddFiles(Native(archive), files, move);
  if (!result.ok()) {
    MENDRAKE_LOG_ERROR("Zip of %s failed with: %d (%s)", static_cast<const char*>(archive), result.error,
                       result.reason.c_str());
    std::error_code ignored;
    std::filesystem::remove(Native(archive), ignored);  // no half-made archive is left behind
    return false;
  }
  return true;
}

void CZipit::GetPath(CTString& out, const char* path) {
  out = CTString(path_parts::DriveAndFolder(path != nullptr ? path : ""));
}

int CZipit::GetThreadCount() {
  std::error_code failure;
  int count = 0;
  for (std::filesystem::directory_iterator task("/proc/self/task", failure), end; !failure && task != end;
       task.increment(failure)) {
    ++count;
  }
  return failure ? 0 : count;
}
