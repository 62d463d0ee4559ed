// Where the hives live and how they are read and changed safely by several processes.
//
// Readers read the file as it is: every writer replaces it whole with a rename. Writers hold an
// exclusive flock on a lock file beside the hive for the whole read-modify-write, so no change
// is lost between processes (or threads, each taking its own lock).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "platform/registry/hive.h"
#include "platform/types.h"

namespace platform::registry {

enum class HiveId { kCurrentUser, kLocalMachine };

// <root>/registry/HKCU.<login>.hive or <root>/registry/HKLM.hive.
std::filesystem::path HivePath(HiveId id);

// The hive as stored; a hive never written holds only the values Windows always has. A hive
// file that has not changed since this process last read or wrote it (same file, same change
// time and size) is not parsed again. ERROR_INVALID_DATA for a file that is not a hive,
// ERROR_ACCESS_DENIED for a registry folder that fails the stand-in root's checks, else the file
// error.
LONG ReadHive(HiveId id, std::shared_ptr<const Hive>* hive);

// Runs `change` on the current hive under the hive's lock; when it succeeds and reports a change,
// writes the hive back (temporary file, rename; the disk is left to the system's own write-back, as Windows
// writes its hives lazily). The first failure's code is returned.
LONG UpdateHive(HiveId id, const std::function<LONG(Hive& hive, bool& changed)>& change);

}  // namespace platform::registry
