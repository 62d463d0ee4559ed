// Listing a folder held open by descriptor. The listing reads through a descriptor of its own, so
// the caller's (which may be O_PATH) is neither moved on nor closed.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace platform::fs {

// Calls `visit` with the name and type (DT_*; DT_UNKNOWN where the file system does not tell) of
// each entry of the open folder `folderFd` but "." and "..", in directory order, until it answers
// false. Visits nothing when the folder cannot be read.
void ForEachEntry(int folderFd, const std::function<bool(std::string_view name, unsigned char type)>& visit);

// The name of the entry of the open folder `folderFd` that equals `name` without regard to ASCII
// case; empty when there is none.
std::string FindEntryNoCaseAt(int folderFd, std::string_view name);

}  // namespace platform::fs
