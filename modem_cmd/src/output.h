// Where the tool's texts go: prints to the console, logs to CMDlog.txt, both printf-formatted.
#pragma once

#include <ostream>

#include "modem_cmd/src/command_log.h"

namespace quorvanecmd {

class Output {
 public:
  Output(std::ostream& console, CommandLog& log) : console_(console), log_(log) {}

  void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));

  CommandLog& log() { return log_; }

 private:
  std::ostream& console_;
  CommandLog& log_;
};

}  // namespace quorvanecmd
