/*
 * Turns one command line into an exit code: it opens the log, parses the options, opens the port,
 * runs the selected actions and counts what failed. One HobrinContext carries the log, the
 * library, the console and the session through these steps. Parsing has to come before the port is
 * opened, because it supplies the port number and may end the run early. Actions answer 0 on
 * failure, and RunActions turns those answers into a number of errors.
 */
#include "at_tool/src/dobrisk_app.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "at_tool/src/hobrin_context.h"
#include "at_tool/src/interface.h"
#include "at_tool/src/options.h"
#include "at_tool/src/sequences.h"
#include "platform/fs/output_file.h"

namespace dobrisk {

namespace {

// Sole owner of the FILE; copies are deleted because a second owner would close it twice. A failed
// open leaves get() null.
class LogFile {
 public:
  // Never through a link: the working folder may be shared with other users.
  explicit LogFile(const std::filesystem::path& path)
      : file_(platform::fs::CreateOutputFile(path, platform::fs::OutputAccess::kWrite, &failure_)) {}
  ~LogFile() { Close(); }
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  std::FILE* get() const { return file_; }
  const std::string& failure() const { return failure_; }
  void Close() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
  }

 private:
  std::string failure_;  // before file_: its open fills it in
  std::FILE* file_;
};

struct Action {
  bool selected;
  std::function<int(HobrinContext&)> run;
};

// The selected actions in their fixed order; the error count after them, or -1 when one of them
// found no port given (the run then ends at once).
int RunActions(HobrinContext& context, const HOBRIN_options& options) {
  // The table order decides, not the command line: -l -x -g runs -g first, then -x, then -l, so
  // the dump is triggered under the settings of -g.
  const Action actions[] = {
      {(options.flags & kOptS) != 0, [&](HobrinContext& c) { return HOBRIN_set_flex_version(c, options.flexVersion); }},
      {(options.flags & kOptG) != 0, [](HobrinContext& c) { return HOBRIN_set_coredump_settings(c, 1); }},
      {(options.flags2 & kOptX) != 0, HOBRIN_trigger_coredump},
      {(options.flags & kOptL) != 0, [](HobrinContext& c) { return HOBRIN_set_coredump_settings(c, 0); }},
      {(options.flags & kOptU) != 0, [](HobrinContext& c) { return HOBRIN_set_coredump_settings(c, 0); }},
      {(options.flags2 & kOptW) != 0, [](HobrinContext& c) { return HOBRIN_set_coredump_settings(c, 1); }},
      {(options.flags & kOptT) != 0, HOBRIN_test_at},
      {(options.flags2 & kOptZ) != 0, HOBRIN_interactive_prompt},
      {(options.flags & kOptA) != 0, [&](HobrinContext& c) { return HOBRIN_free_command(c, options.freeCommand); }},
  };
  int errors = 0;
  for (const Action& action : actions) {
    if (!action.selected) continue;
    // Tested only once a selected action turns up, so a run without any action gives 0 here even
    // without -c.
    if ((options.flags & kOptC) == 0) return -1;
    // A failure does not stop the later actions: -s and -t both failing give 2.
    if (action.run(context) == 0) ++errors;
  }
  return errors;
}

}  // namespace

int RunDobrisk(int argc, const char* const* argv, Environment& environment) {
  // Declared before log and context, so it is destroyed after them and the file outlives its
  // users.
  LogFile logFile(environment.logFile);
  // The run goes on without a log, since HOBRIN_log_message returns at once on a null file.
  if (logFile.get() == nullptr) {
    environment.err << "ERROR: cannot create " << environment.logFile.string() << ": " << logFile.failure() << std::endl;
  }
  HobrinLog log(logFile.get(), environment.clock);
  HobrinContext context(&log, environment.kalvex, environment.out, environment.in, environment.sleep);

  HOBRIN_options options;
  int errors = HOBRIN_parse_options(context, argc, argv, options);
  if ((options.flags2 & kOptY) != 0) {
    environment.out << "flag y" << std::endl;
    return 0;
  }
  // Without arguments the parser counts no error, so the 1 added here makes the exit code
  // non-zero.
  if (options.noArguments != 0) return errors + 1;
  const bool help = (options.flags & kOptH) != 0;
  // These cases end before the port is opened. Even one option error keeps every action from
  // running.
  if (help || (options.flags2 & kOptV) != 0 || errors > 0) {
    if (help || errors > 0) return errors;
    environment.out << kSuccessText << std::endl;
    return 0;
  }
  // -u and -w send every core-dump sequence of the run to device 4.
  if ((options.flags & kOptU) != 0 || (options.flags2 & kOptW) != 0) context.coreDumpDeviceTen = false;

  if (!HOBRIN_setup_interface(context, options.comPort)) {
    environment.err << "ERROR: could not open port COM" << options.comPort << " (see log.txt)" << std::endl;
    HOBRIN_close_interface(context);
    return 1;
  }
  const int actionErrors = RunActions(context, options);
  if (actionErrors < 0) {
    environment.err << "ERROR: no COM port given (-c n)" << std::endl;
    return errors + 1;
  }
  errors += actionErrors;
  HOBRIN_close_interface(context);
  if (help || errors > 0) return errors;
  environment.out << kSuccessText << std::endl;
  return 0;
}

}  // namespace dobrisk
