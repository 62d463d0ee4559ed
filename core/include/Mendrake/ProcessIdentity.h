// Who made something that outlives its maker (an import's mark, a setting changed for one run),
// told so that "the maker is dead" holds after a crash and never for a process that merely got
// the same id: the process id, the process's start time, and the boot it runs in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Mendrake/Mendrake_export.h"

struct MENDRAKE_EXPORT ProcessIdentity {
  long pid = 0;
  unsigned long long startTicks = 0;  // clock ticks after boot, from /proc/<pid>/stat
  std::string boot;                   // /proc/sys/kernel/random/boot_id

  // The running process.
  static ProcessIdentity OfThisProcess();
  // "pid <n> start <ticks> boot <id>".
  std::string Text() const;
  // A text of that form read back; nothing for anything else.
  static std::optional<ProcessIdentity> FromText(std::string_view text);
  // The process still runs: same boot, and its id is held by a process that started when it did
  // and has not ended (one killed and not yet reaped by its parent has ended).
  bool IsRunning() const;
};
