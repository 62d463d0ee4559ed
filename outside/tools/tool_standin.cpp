// Recording stand-in of the Windows command-line tools the desktop tool's batch files call
// (tracelog, logman, netsh, wevtutil, ipconfig, taskkill, USBPcapCMD, explorer): one program,
// installed under each name. It appends "<name> <arguments...>" to the journal
// ($KORVO_TOOLS_JOURNAL, else $KORVO_ROOT/tools-journal.txt), creates the file the real tool
// would write, and prints what the real tool prints where the batch redirects it.
// USBPcapCMD captures until it is killed, as the real one does; taskkill ends only the processes
// that share its stand-in root.
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/fs/paths.h"
#include "platform/process/command_line.h"
#include "platform/process/file_size_limit.h"
#include "platform/process/process.h"

namespace {

namespace fs = std::filesystem;

fs::path JournalPath() {
  if (const char* journal = std::getenv("KORVO_TOOLS_JOURNAL")) return journal;
  const char* root = std::getenv("KORVO_ROOT");
  return fs::path(root != nullptr ? root : ".") / "tools-journal.txt";
}

void Record(const std::string& name, const std::vector<std::string>& arguments) {
  std::string line = name;
  for (const std::string& argument : arguments) line += " " + argument;
  line += "\n";
  // One write per line, appended, so tools that run side by side never mix their lines.
  const int file = open(JournalPath().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (file < 0) return;
  const ssize_t written = write(file, line.data(), line.size());
  (void)written;
  close(file);
}

void CreateOutput(const std::string& name, const std::string& windowsPath) {
  const fs::path path = platform::fs::ToNativePath(windowsPath);
  std::error_code ignored;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ignored);
  std::ofstream(path, std::ios::binary) << name << " capture\n";
}

// Ends this user's processes that run the image and share this stand-in's root ($KORVO_ROOT):
// test runs side by side, each with a root of its own, never end each other's programs. The
// number ended.
int KillInOwnRoot(const std::string& image) {
  const char* root = std::getenv("KORVO_ROOT");
  if (root == nullptr) return platform::process::KillByImageName(image);
  const std::string ownRoot = std::string("KORVO_ROOT=") + root;
  int ended = 0;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos || std::stol(pid) == getpid()) continue;
    // The program file, or the name it was started as (the stand-ins are one program under many names).
    const fs::path exe = fs::read_symlink(entry.path() / "exe", ignored);
    std::ifstream commandLine(entry.path() / "cmdline", std::ios::binary);
    std::string first;
    std::getline(commandLine, first, '\0');
    if (!platform::process::SameImageName(exe.filename().string(), image) &&
        !platform::process::SameImageName(fs::path(first).filename().string(), image)) {
      continue;
    }
    std::ifstream environment(entry.path() / "environ", std::ios::binary);
    bool sameRoot = false;
    for (std::string variable; !sameRoot && std::getline(environment, variable, '\0');) sameRoot = variable == ownRoot;
    if (sameRoot && kill(static_cast<pid_t>(std::stol(pid)), SIGKILL) == 0) ++ended;
  }
  return ended;
}

// The argument after `flag` (compared without case), or "".
std::string After(const std::vector<std::string>& arguments, const std::string& flag) {
  for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
    if (strcasecmp(arguments[i].c_str(), flag.c_str()) == 0) return arguments[i + 1];
  }
  return "";
}

int Run(const std::string& name, const std::vector<std::string>& arguments) {
  if (name == "tracelog") {
    if (const std::string file = After(arguments, "-f"); !file.empty()) CreateOutput(name, file);
    return 0;
  }
  if (name == "logman") {
    if (const std::string file = After(arguments, "-o"); !file.empty()) CreateOutput(name, file);
    return 0;
  }
  if (name == "wevtutil") {
    if (arguments.size() >= 3 && arguments[0] == "epl") CreateOutput(name, arguments[2]);
    return 0;
  }
  if (name == "netsh") {
    for (const std::string& argument : arguments) {
      if (argument.rfind("tracefile=", 0) == 0) CreateOutput(name, argument.substr(10));
    }
    if (arguments.size() == 3 && arguments[0] == "m") std::cout << "Mobile Broadband interface: stand-in\n";
    return 0;
  }
  if (name == "ipconfig") {
    std::cout << "Windows IP Configuration (stand-in)\n";
    return 0;
  }
  if (name == "taskkill") {
    const std::string image = After(arguments, "/IM");
    // 128: no process of that name, as taskkill reports it.
    return !image.empty() && KillInOwnRoot(image) > 0 ? 0 : 128;
  }
  if (name == "USBPcapCMD") {
    if (const std::string file = After(arguments, "-o"); !file.empty()) CreateOutput(name, file);
    // Captures until killed; a forgotten capture ends by itself after ten minutes.
    alarm(600);
    for (;;) pause();
  }
  if (name == "explorer") return 0;
  std::cerr << "tool stand-in: unknown tool name " << name << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  platform::process::IgnoreFileSizeLimitSignal();
  const std::string name = fs::path(argv[0]).filename().string();
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  Record(name, arguments);
  return Run(name, arguments);
}
