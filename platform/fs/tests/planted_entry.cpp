/*
 * Prepares a folder open to everyone and lets a forked child, running as the other user, create an
 * entry in it. MakeSharedFolder comes first and proves that the other user gets there;
 * PlantAsOtherUser then makes the entry, which that user therefore owns. Paths are turned into
 * strings before the fork, so the child only makes system calls on them.
 */
#include "platform/fs/tests/planted_entry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/fs/tests/other_user.h"

namespace platform::fs::testing {

std::string PlantedText(Planted what) {
  switch (what) {
    case Planted::kFile:
      return "a file of another user";
    case Planted::kFifo:
      return "a FIFO of another user";
    case Planted::kLink:
      return "another user's link to one of our files";
    case Planted::kDanglingLink:
      return "another user's link to a missing name";
  }
  return "?";
}

std::string MakeSharedFolder(const std::filesystem::path& parent, std::filesystem::path* shared) {
  *shared = parent / "shared";
  // The modes are set with chmod because mkdir applies the umask: under 022, a requested 0777
  // would come out as 0755. A folder left from an earlier call is accepted.
  if (::chmod(parent.c_str(), 0711) != 0 || (::mkdir(shared->c_str(), 0700) != 0 && errno != EEXIST) ||
      ::chmod(shared->c_str(), 01777) != 0) {
    return "cannot make the shared folder " + shared->string() + ": " + std::strerror(errno);
  }
  const std::string folder = shared->string();
  // Asked from the child because root passes nearly every permission check. access goes by the
  // real uid, which the child has changed as well.
  const std::optional<int> reached = RunAsOtherUser([&] { return ::access(folder.c_str(), W_OK | X_OK) == 0 ? 0 : 1; });
  if (reached != 0) return "the other user cannot reach " + folder + " (a folder above it is shut to others)";
  return {};
}

bool PlantAsOtherUser(const std::filesystem::path& folder, const std::string& name, Planted what,
                      const std::filesystem::path& target, const std::string& content) {
  // Everything the child uses is made before the fork.
  const std::string entry = (folder / name).string();
  const std::string linked = what == Planted::kDanglingLink ? target.string() + ".new" : target.string();
  const std::optional<int> made = RunAsOtherUser([&] {
    switch (what) {
      case Planted::kFile: {
        // O_EXCL makes the call fail on a name already taken, so a success means the other user
        // created and owns the file.
        const int fd = ::open(entry.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 || ::fchmod(fd, 0666) != 0) return 1;
        const bool written = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
        ::close(fd);
        return written ? 0 : 1;
      }
      case Planted::kFifo:
        return ::mkfifo(entry.c_str(), 0666) == 0 && ::chmod(entry.c_str(), 0666) == 0 ? 0 : 1;
      case Planted::kLink:
      case Planted::kDanglingLink:
        return ::symlink(linked.c_str(), entry.c_str()) == 0 ? 0 : 1;
    }
    return 1;
  });
  // An empty result, from a child that didn't start or end normally, compares unequal to 0 and so
  // counts as not made.
  return made == 0;
}

}  // namespace platform::fs::testing
