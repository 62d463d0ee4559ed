/*
 * Turns the command line into Options through one table whose rows pair an option's text with a
 * handler. ParseOptions walks the table and searches the arguments for each row, so handlers run
 * in table order, whatever order was typed. A handler returns false to reject its value, which
 * ends the parse. What handlers send through log.Log appears only while logging is on, whereas
 * log.console() shows regardless. PrintHelp lists the same table from the bottom up.
 */
#include "coredump/src/options.h"

#include <cstdlib>
#include <cstring>
#include <functional>

namespace cadrelle {
namespace {

using Handler = std::function<bool(const std::string& value, Options&, Logger&)>;

// An option with a value has "=" as part of its name, and the handler gets whatever follows the
// name. That may be empty: "-port=" gives an empty port, which RunCadrelle then refuses. Hint and
// description serve the help text only.
struct OptionRow {
  const char* name;
  const char* hint;
  const char* description;
  Handler handler;
};

// On any other text *result keeps its old value.
bool ZeroOrOne(const std::string& value, bool* result, Logger& log) {
  if (value == "0" || value == "1") {
    *result = value == "1";
    return true;
  }
  log.console() << "incorrect value for debugto option\n" << std::flush;
  return false;
}

std::string Limited(const std::string& value, std::size_t limit) {
  return value.size() > limit ? value.substr(0, limit) : value;
}

// Built on the first call and kept, so parsing and help share the same rows.
const std::vector<OptionRow>& Table() {
  static const std::vector<OptionRow> rows = {
      {"-debugto=", "<0 or 1>", "Set deubg output destination (0=console, 1=debugger)",
       [](const std::string& value, Options&, Logger& log) {
         bool ignored = false;
         // Only the check matters here: the parsed value is dropped and no option changes.
         return ZeroOrOne(value, &ignored, log);
       }},
      {"-output=", "<path & filename>", "Replace path and file name",
       [](const std::string& value, Options& options, Logger&) {
         options.outputName = Limited(value, kMaxPathText);
         return true;
       }},
      {"-outputpath=", "<path>", "Set path where dump file is saved",
       [](const std::string& value, Options& options, Logger& log) {
         options.outputPath = Limited(value, kMaxPathText);
         // Shown whether logging is on or not.
         log.console() << TimePrefix() << Format("filepath: %s \n", options.outputPath.c_str()) << std::flush;
         return true;
       }},
      {"-details", "", "Also print received data",
       [](const std::string&, Options& options, Logger&) {
         // The maximum keeps the higher level when both flags are given: -details sets 2, and -v,
         // which runs later, leaves it at 2.
         options.verbosity = std::max(options.verbosity, 2);
         return true;
       }},
      {"-v", "", "Explain what is being done",
       [](const std::string&, Options& options, Logger&) {
         options.verbosity = std::max(options.verbosity, 1);
         return true;
       }},
      {"-ping=", "<TRUE or FALSE>", "TRUE means YMODEM extension enabled",
       [](const std::string& value, Options& options, Logger& log) {
         // The match is exact and case-sensitive, so "true" is rejected.
         if (value == "TRUE") {
           options.waitForPing = true;
           log.Log("Have to wait for ping... \n");
           return true;
         }
         if (value == "FALSE") {
           options.waitForPing = false;
           log.Log("Don't have to wait for ping... \n");
           return true;
         }
         return false;
       }},
      {"-allowCrcSkip", "", "Allow crc calc to be skipped if peer is capable",
       [](const std::string&, Options& options, Logger&) {
         options.allowCrcSkip = true;
         return true;
       }},
      {"-cancel_after_frame=", "<n>", "For debug purpose send CAN after n frames e.g. -cancel_after_frame=1",
       [](const std::string& value, Options& options, Logger& log) {
         // At most three characters are read, so "1234" gives 123; text that does not start with a
         // number gives 0.
         options.cancelAfterFrame = std::atoi(value.substr(0, 3).c_str());
         log.Log(Format("Will cancel after frame %d \n", options.cancelAfterFrame));
         return true;
       }},
      {"-help", "", "Print this help",
       [](const std::string&, Options&, Logger& log) {
         PrintHelp(log);
         return true;
       }},
      {"-b=", "<baudrate>",
       "Set one of the baud rates 38400 (default), 57600, 115200, 460800 or 921600 e.g. -b=921600",
       [](const std::string& value, Options& options, Logger& log) {
         struct Rate {
           const char* text;
           std::size_t compared;
           DWORD rate;
         };
         static constexpr Rate kRates[] = {
             {"921600", 6, 921600}, {"460800", 6, 460800}, {"115200", 6, 115200}, {"57600", 5, 57600}, {"38400", 5, 38400},
         };
         for (const Rate& rate : kRates) {
           if (std::strncmp(value.c_str(), rate.text, rate.compared) == 0) {
             options.baudRate = rate.rate;
             log.Log(Format("Baudrate: %s \n", value.c_str()));
             return true;
           }
         }
         // A rate that is not in the table, such as 9600, ends here and leaves baudRate unchanged.
         log.Log(Format("Unsupported baudrate: %s \n", value.c_str()));
         log.Log("Use -help for more information \n");
         return false;
       }},
      {"-port=", "<port>", "Set the serial port (required) e.g. -port=/dev/tty0 or -port=\\\\.\\COM19",
       [](const std::string& value, Options& options, Logger& log) {
         options.port = Limited(value, 63);
         log.Log(Format("Port set to: %s \n", options.port.c_str()));
         return true;
       }},
      {"-debug_file_log_enable=", "<0 or 1>", "Set deubg output enable/disable in file system",
       [](const std::string& value, Options& options, Logger& log) {
         return ZeroOrOne(value, &options.logEnabled, log);
       }},
  };
  return rows;
}

}  // namespace

// Handlers write into options as they go, so after an invalid value the changes of earlier rows
// remain.
ParseResult ParseOptions(const std::vector<std::string>& arguments, Options& options, Logger& log) {
  std::size_t matched = 0;
  for (const OptionRow& row : Table()) {
    // Starts at 1 because argument 0 is the program's own name.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
      const std::string& argument = arguments[i];
      // The "=" in the names keeps similar options apart: "-outputpath=x" does not start with
      // "-output=".
      if (argument.rfind(row.name, 0) != 0) continue;
      if (!row.handler(argument.substr(std::strlen(row.name)), options, log)) {
        log.Log(Format("invalid option: %s\n", argument.c_str()));
        return {ParseStatus::kInvalidValue, argument};
      }
      ++matched;
      // A row takes only its first matching argument, which is how repeats are found by the count
      // below.
      break;
    }
  }
  // The 1 stands for the program name. With "-v" given twice there are three arguments but one
  // match, and 1 + 1 is not 3, so the repeat is reported just like an unknown option.
  if (matched + 1 != arguments.size()) return {ParseStatus::kUnmatchedArguments, {}};
  return {};
}

void PrintHelp(Logger& log) {
  if (!log.enabled()) return;
  const auto& rows = Table();
  std::string text = Format("Cadrelle Version %s\n", kVersion);
  text += "Usage: Cadrelle";
  text += "Usage: Cadrelle \n";
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) text += Format(" [%s%s]\n", row->name, row->hint);
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
    std::string line = Format(" %s%s", row->name, row->hint);
    // Dots fill the option column to 27 characters: " -b=<baudrate>" has 14 and gets 13 dots.
    // Longer entries get none, and their description follows directly.
    if (line.size() < 27) line.append(27 - line.size(), '.');
    text += line + row->description + "\n";
  }
  text += "\n";
  // Logged in one call, so the whole help text carries a single time prefix.
  log.Log(text);
}

}  // namespace cadrelle
