// One run of the AT tool apart from main(): log.txt, the options, the session and the actions.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <istream>
#include <ostream>

#include "at_tool/src/hobrin_log.h"
#include "at_tool/src/kalvex_binding.h"

namespace dobrisk {

inline constexpr const char* kSuccessText = "SUCCESS: Operation complete with success.";

struct Environment {
  std::ostream& out;
  std::ostream& err;
  std::istream& in;
  std::filesystem::path logFile;  // log.txt in the working directory
  IKalvex& kalvex;
  LogClock clock;
  std::function<void(std::chrono::milliseconds)> sleep;
};

// The exit code: the number of errors (0 success).
int RunDobrisk(int argc, const char* const* argv, Environment& environment);

}  // namespace dobrisk
