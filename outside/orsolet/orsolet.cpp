// Stand-in of the device-monitor library: the two entry points the test driver binds, with
// their answers set from the environment and a journal of every call.
//
//   ORSOLET_JOURNAL          file the calls are appended to, one line each
//   ORSOLET_CONTROL_RESULT   what ControlCoredump answers (default 1)
//   ORSOLET_INSTALL_RESULT   what InstallDeviceMonitor answers (default 1)
//   ORSOLET_MONITOR=block    the second InstallDeviceMonitor call runs "the monitor" until the
//                            process is killed, as the real one does on a desktop
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int ResultFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' ? std::atoi(value) : 1;
}

// One write per line with O_APPEND, so a test reading the journal never sees half a line.
void Journal(const std::string& line) {
  const char* path = std::getenv("ORSOLET_JOURNAL");
  if (path == nullptr || path[0] == '\0') return;
  const int file = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (file < 0) return;
  const std::string text = line + "\n";
  [[maybe_unused]] const ssize_t written = ::write(file, text.data(), text.size());
  ::close(file);
}

[[maybe_unused]] int installCalls = 0;

}  // namespace

extern "C" __attribute__((visibility("default"))) int ControlCoredump(int enable, const char* folder) {
  Journal("ControlCoredump " + std::to_string(enable) + " " + (folder != nullptr ? folder : "(null)"));
  return ResultFromEnvironment("ORSOLET_CONTROL_RESULT");
}

#ifndef ORSOLET_WITHOUT_MONITOR
extern "C" __attribute__((visibility("default"))) int InstallDeviceMonitor(int flags) {
  ++installCalls;
  Journal("InstallDeviceMonitor " + std::to_string(flags) + " call " + std::to_string(installCalls));
  const char* mode = std::getenv("ORSOLET_MONITOR");
  if (installCalls == 2 && mode != nullptr && std::strcmp(mode, "block") == 0) {
    Journal("monitor running");
    for (;;) ::pause();
  }
  return ResultFromEnvironment("ORSOLET_INSTALL_RESULT");
}
#endif
