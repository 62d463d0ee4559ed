#include "journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "platform/fs/paths.h"

namespace wexbrand {
namespace {

// The journal stays open between calls: a list of a thousand images makes thousands of them.
// It is opened again when the stand-in root changes (tests give each case its own) or when the
// file was removed or replaced meanwhile.
struct OpenJournal {
  ~OpenJournal() {
    if (fd >= 0) ::close(fd);
  }
  std::mutex lock;
  std::string rootVariable;  // KORVO_ROOT when it was opened
  int fd = -1;
};

// Goes with the library: its user may load and free it more than once.
OpenJournal& Held() {
  static OpenJournal held;
  return held;
}

int JournalFile(OpenJournal& held) {
  const char* variable = std::getenv("KORVO_ROOT");
  const std::string rootVariable = variable != nullptr ? variable : "";
  if (held.fd >= 0 && held.rootVariable == rootVariable) {
    struct stat status {};
    if (::fstat(held.fd, &status) == 0 && status.st_nlink > 0) return held.fd;
  }
  if (held.fd >= 0) ::close(held.fd);
  const auto folder = platform::fs::RootFolder() / "wexbrand";
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  held.fd = ::open((folder / "journal.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  held.rootVariable = rootVariable;
  return held.fd;
}

}  // namespace

void Journal(const std::vector<std::string>& fields) {
  std::string line;
  for (const std::string& field : fields) {
    if (!line.empty()) line += '\t';
    // A field's own tabs and line breaks would split it: they are written escaped.
    for (char c : field) {
      if (c == '\t') {
        line += "\\t";
      } else if (c == '\n') {
        line += "\\n";
      } else if (c == '\r') {
        line += "\\r";
      } else {
        line += c;
      }
    }
  }
  line += '\n';
  OpenJournal& held = Held();
  std::lock_guard lock(held.lock);
  const int file = JournalFile(held);
  if (file < 0) return;
  [[maybe_unused]] const ssize_t written = ::write(file, line.data(), line.size());
}

}  // namespace wexbrand
