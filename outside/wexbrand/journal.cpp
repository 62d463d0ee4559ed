#include "journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "platform/fs/paths.h"

namespace wexbrand {

void Journal(const std::vector<std::string>& fields) {
  const auto folder = platform::fs::RootFolder() / "wexbrand";
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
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
  const int file = ::open((folder / "journal.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (file < 0) return;
  [[maybe_unused]] const ssize_t written = ::write(file, line.data(), line.size());
  ::close(file);
}

}  // namespace wexbrand
