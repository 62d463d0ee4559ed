// Zip archives: files copied or moved into a new archive, and an archive unpacked into a
// folder. A zip starts as the 22-byte empty archive; the files go in together, so the archive
// is either complete or (on failure) removed, and moved sources are deleted only after the
// archive has been written. Unpacking refuses an archive with any entry that would land outside
// the target folder, writing nothing: packages come from outside.
#pragma once

#include <deque>
#include <string>

#include "Mendrake/CTString.h"
#include "Mendrake/Mendrake_export.h"

class MENDRAKE_EXPORT CZipit {
 public:
  CZipit();
  CZipit(const CZipit&) = delete;
  CZipit& operator=(const CZipit&) = delete;
  virtual ~CZipit();

  // Forgets the file list.
  void Initalize();

  // The files (not folders) that the wildcard pattern matches now (the list of an earlier call
  // is dropped); false, with no archive made, when none matches or any file cannot be archived.
  bool Zip(CTString pattern, CTString archive, bool move);
  // The given files; an empty list makes the empty archive. A listed file that does not exist
  // is logged and left out. False when a file cannot be archived (no archive is left then).
  bool Zip(std::deque<CTString>& files, CTString archive, bool move);
  // Every entry of the archive into the existing folder; false when the archive cannot be
  // read, an entry would land outside the folder, or a file cannot be written.
  bool Unzip(CTString archive, CTString folder);

  const std::deque<CTString>& GetFileList() const { return m_files; }

 protected:
  // Writes the empty archive, replacing any file there; true when all 22 bytes were written.
  bool CreateZipFile(const char* path);
  // Appends the full path of every file matching the pattern; true when the list is not empty.
  bool MakeFileList(CTString pattern);
  // Adds the listed files to the archive.
  bool Zipfiles(CTString archive, bool move);
  // Drive and folder of a narrow path.
  void GetPath(CTString& out, const char* path);
  // The number of threads of this process; 0 when it cannot be read.
  int GetThreadCount();

 private:
  std::deque<CTString> m_files;
};
