// Stand-in of the firmware application: records how it was started (arguments, user, folder,
// environment) in one file, <stand-in root>/varnholtapp/<pid>.record, and exits. The record
// is written under a temporary name and renamed, so a reader sees it whole or not at all.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/process/file_size_limit.h"

extern char** environ;

int main(int argc, char** argv) {
  platform::process::IgnoreFileSizeLimitSignal();
  std::filesystem::path root;
  if (const char* value = std::getenv("KORVO_ROOT"); value != nullptr && *value != 0) {
    root = value;
  } else if (const char* home = std::getenv("HOME"); home != nullptr) {
    root = std::filesystem::path(home) / ".korvo";
  } else {
    return 1;
  }
  const std::filesystem::path folder = root / "varnholtapp";
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  const std::string id = std::to_string(getpid());
  const std::filesystem::path temporary = folder / (id + ".tmp");
  {
    std::ofstream out(temporary, std::ios::trunc);
    for (int i = 1; i < argc; ++i) {
      out << "arg=" << argv[i] << '\n';
    }
    const passwd* user = getpwuid(geteuid());
    out << "user=" << (user != nullptr ? user->pw_name : "?") << '\n';
    out << "uid=" << geteuid() << '\n' << "gid=" << getegid() << '\n';
    out << "program=" << std::filesystem::read_symlink("/proc/self/exe", ignored).string() << '\n';
    for (char** entry = environ; *entry != nullptr; ++entry) {
      out << "env=" << *entry << '\n';
    }
    if (!out.flush()) {
      return 1;
    }
  }
  std::filesystem::rename(temporary, folder / (id + ".record"), ignored);
  return ignored ? 1 : 0;
}
