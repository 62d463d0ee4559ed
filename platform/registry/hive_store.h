// Where the hives live and how they are read and changed safely by several processes.
//
// Writers hold an exclusive flock on a lock file beside the hive for the whole read-modify-write,
// so no change is lost between processes (or threads, each taking its own lock). A change is
// appended to the hive file as records; a deletion, a torn last record, or records that a rewrite
// would drop grown past half of a file over 64 KB make the writer replace the file whole
// (temporary file, rename). Readers take no lock: they read whole lines only, and a process reads
// on from where it stopped.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/registry/hive.h"
#include "platform/types.h"

namespace platform::registry {

enum class HiveId { kCurrentUser, kLocalMachine };

// <root>/registry/HKCU.<login>.hive or <root>/registry/HKLM.hive.
std::filesystem::path HivePath(HiveId id);

// The hive as stored; a hive never written holds only the values Windows always has. A hive
// file that has not changed since this process last read or wrote it (same file, same change
// time and size) is not parsed again, and of one that grew only the records appended are read.
// ERROR_INVALID_DATA for a file that is not a hive,
// ERROR_ACCESS_DENIED for a registry folder that fails the stand-in root's checks, else the file
// error.
LONG ReadHive(HiveId id, std::shared_ptr<const Hive>* hive);

// What a change writes: records (KeyRecord, ValueRecord) that the store applies to the hive and
// appends to its file, or, for a change made to the hive itself, the whole hive.
struct HiveEdit {
  std::string records;
  bool rewrite = false;
};

// Runs `change` on the current hive under the hive's lock and writes what it reports. A change
// that fails or reports nothing leaves the hive as it was. Nothing is flushed per change: the disk
// is left to the system's own write-back, as Windows writes its hives lazily, and a killed process
// loses nothing the system has. The first failure's code is returned.
LONG UpdateHive(HiveId id, const std::function<LONG(Hive& hive, HiveEdit& edit)>& change);

}  // namespace platform::registry
