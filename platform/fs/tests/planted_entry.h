// What another local user plants in a folder shared with them (as /tmp is) before a program of
// ours uses a name there: a file of their own, a FIFO, a link to one of our files, a link to a
// name that is not there yet. Built on other_user.h; only root can act as the other user.
#pragma once

#include <filesystem>
#include <string>

namespace platform::fs::testing {

enum class Planted { kFile, kFifo, kLink, kDanglingLink };

inline constexpr Planted kEveryPlant[] = {Planted::kFile, Planted::kFifo, Planted::kLink, Planted::kDanglingLink};

// "a file of another user", "a FIFO", ... for test messages.
std::string PlantedText(Planted what);

// Makes `parent`/shared, mode 1777 like /tmp, and lets others search `parent` (0711) so the other
// user reaches it. `*shared` is the folder; the answer is empty, or why the other user cannot
// reach it (a folder above `parent` shut to others): the test then skips with that reason.
std::string MakeSharedFolder(const std::filesystem::path& parent, std::filesystem::path* shared);

inline constexpr const char* kPlantedContent = "planted\n";

// As the other user, makes `folder`/`name` as `what`: a file of mode 0666 holding `content`, a
// FIFO of mode 0666, a link to `target`, or a link to `target` + ".new" (which must not exist).
// True when it was made.
bool PlantAsOtherUser(const std::filesystem::path& folder, const std::string& name, Planted what,
                      const std::filesystem::path& target, const std::string& content = kPlantedContent);

}  // namespace platform::fs::testing
