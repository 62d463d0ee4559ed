// The command line: the option table, its handlers and the help text.
#pragma once

#include <string>
#include <vector>

#include "coredump/src/file_names.h"
#include "coredump/src/logger.h"
#include "platform/types.h"

namespace cadrelle {

struct Options {
  std::string outputName;  // "-output=": replaces the first file's name
  std::string outputPath;  // "-outputpath=": put in front of every file name
  int verbosity = 0;
  bool waitForPing = false;
  bool allowCrcSkip = false;
  int cancelAfterFrame = 0;  // 0: never
  DWORD baudRate = 115200;
  std::string port;
  bool logEnabled = false;
};

enum class ParseStatus { kOk, kInvalidValue, kUnmatchedArguments };

struct ParseResult {
  ParseStatus status = ParseStatus::kOk;
  std::string offending;  // the refused argument
};

// Runs the option table over argv[1..] in table order. Handlers log through `log` (still off
// at this point, as the logging option comes last) and print their console-only lines.
ParseResult ParseOptions(const std::vector<std::string>& arguments, Options& options, Logger& log);

void PrintHelp(Logger& log);

inline constexpr const char* kVersion = "1.30";

}  // namespace cadrelle
