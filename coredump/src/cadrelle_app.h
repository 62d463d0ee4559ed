// The receiver program apart from main(): the command line, the log, the port and the run.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "coredump/src/receiver.h"

namespace cadrelle {

// Exit codes. The program's own failures (-1) keep their number; every other failure is
// non-zero too and explained by one line on the error stream.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitUsage = 1;           // invalid option value, unknown or repeated option, no port
inline constexpr int kExitTransferFailed = 2;  // read failure, giving up, cancel, file not writable
inline constexpr int kExitInitFailed = -1;     // the port cannot be opened

struct Environment {
  std::ostream& out;
  std::ostream& err;
  std::filesystem::path programFolder;  // where the logs folder goes
  Timings timings;
};

int RunCadrelle(const std::vector<std::string>& arguments, Environment& environment);

}  // namespace cadrelle
