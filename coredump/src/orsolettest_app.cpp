/*
 * Drives the monitor library: loads it, looks up its two entry points, enables dump collection
 * into a folder and then calls the monitor entry point twice with 0. The first of those calls is a
 * check whose 0 answer ends the run with kExitRefused; the second runs between the Start and Exit
 * lines. Progress goes to `out`, the specific reason for a failure to `err`, and the exit code
 * tells the kinds of failure apart.
 */
#include "coredump/src/orsolettest_app.h"

#include <cstdio>

#include "platform/dynlib/dynlib.h"

namespace orsolettest {
namespace {

// The library's entry points (BOOL results, 32-bit).
using ControlCoredumpFn = int (*)(int enable, const char* folder);
using InstallDeviceMonitorFn = int (*)(int flags);

constexpr std::size_t kMaxFolder = 255;

// `format` must take exactly one string; the finished line is cut to 511 characters plus the
// terminator.
std::string Printf(const char* format, const std::string& value) {
  char line[512];
  std::snprintf(line, sizeof line, format, value.c_str());
  return line;
}

}  // namespace

int RunOrsolettest(const std::vector<std::string>& arguments, const std::string& libraryName, std::ostream& out,
                   std::ostream& err) {
  HMODULE library = platform::dynlib::LoadLibrary(libraryName);
  out << "argc: " << arguments.size() << "\n";
  if (library == nullptr) {
    out << Printf("Cannot load %s\n", libraryName) << std::flush;
    err << "Orsolettest: cannot load " << libraryName << "\n" << std::flush;
    return kExitNoLibrary;
  }
  // Printed after the load check, so a run without the library shows the argc line but no argv
  // lines.
  for (const std::string& argument : arguments) out << Printf("argv: %s \n", argument);

  // Narrow arguments are the system's 8-bit text already.
  std::string folder = arguments.size() == 2 ? arguments[1] : std::string();
  if (folder.size() > kMaxFolder) folder.resize(kMaxFolder);
  out << Printf("coredump_path: %s\n", folder) << std::flush;

  auto control = reinterpret_cast<ControlCoredumpFn>(platform::dynlib::GetProcAddress(library, "ControlCoredump"));
  auto install =
      reinterpret_cast<InstallDeviceMonitorFn>(platform::dynlib::GetProcAddress(library, "InstallDeviceMonitor"));
  int exitCode = kExitSuccess;
  std::string failure;
  if (control == nullptr || install == nullptr) {
    exitCode = kExitNoEntryPoint;
    failure = std::string("the library has no entry point ") + (control == nullptr ? "ControlCoredump" : "InstallDeviceMonitor");
  } else if (control(1, folder.c_str()) == 0) {
    exitCode = kExitRefused;
    failure = "ControlCoredump refused to collect core dumps into \"" + folder + "\"";
  } else if (install(0) == 0) {
    exitCode = kExitRefused;
    failure = "InstallDeviceMonitor refused to install the device monitor";
  } else {
    // Flushed before the call, which may hold the thread for as long as the monitor runs; its
    // result does not change the exit code.
    out << "calling DLL entry function Start\n" << std::flush;
    install(0);
    out << "calling DLL entry function Exit\n" << std::flush;
  }
  if (exitCode != kExitSuccess) {
    out << Printf("Cannot get function point InstallDeviceMonitor from %s\n", libraryName) << std::flush;
    err << "Orsolettest: " << failure << "\n" << std::flush;
  }
  platform::dynlib::FreeLibrary(library);
  return exitCode;
}

}  // namespace orsolettest
