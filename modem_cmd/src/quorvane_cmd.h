// The command-line modem tool apart from main(): the verb, the command log and its check.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "modem_cmd/src/pauses.h"

namespace quorvanecmd {

// Exit codes; the usage text lists them too.
inline constexpr int kExitSuccess = 0;          // the modem took the command; mstart: the trace ran and stopped
inline constexpr int kExitUsage = 1;            // no verb, or not a verb
inline constexpr int kExitCommandFailed = 2;    // the command did not go through; CMDlog.txt says why
inline constexpr int kExitTraceNotStarted = 3;  // mstart: the configuration did not load

struct Environment {
  std::ostream& console;
  std::string folder;  // the current directory as a Windows path text: CMDlog.txt, tool.ini, config
  Pauses pauses;
  SleepFunction sleep;
};

// arguments[0] is the program; exactly one verb must follow.
int RunQuorvanecmd(const std::vector<std::string>& arguments, Environment& environment);

}  // namespace quorvanecmd
