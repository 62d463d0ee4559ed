// A data file that cannot be read is kept for whoever wants to rescue it: renamed beside
// itself, never overwritten by the fresh file that replaces it.
#pragma once

#include "Mendrake/CTString.h"

namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase {

// Renames `path` to "<path>.unreadable" (or "<path>.unreadable.<n>" when taken) and logs
// both names at level 1; false, logged, when the rename fails.
bool SetAsideUnreadableFile(CTString path);

}  // namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase
