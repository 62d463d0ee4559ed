/*
 * Takes one receive session from the argument list to an exit code: parse the options, set up the
 * log, open, configure and drain the port, then let the Receiver run. A step that fails returns at
 * once through Fail, so each later step can rely on the earlier ones. The parser fills the Options
 * that the receiver reads, and both write to the same Logger, which is switched on only after
 * parsing because an option decides it.
 */
#include "coredump/src/cadrelle_app.h"

#include "platform/error/last_error.h"

namespace cadrelle {
namespace {

int Fail(Environment& environment, int code, const std::string& why) {
  environment.err << "Cadrelle: " << why << "\n" << std::flush;
  return code;
}

std::string ErrorText(DWORD code) {
  // Trailing line breaks are cut so the text fits into the single line that Fail prints.
  std::string text = platform::error::MessageTextUtf8(code);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace

int RunCadrelle(const std::vector<std::string>& arguments, Environment& environment) {
  std::ostream& out = environment.out;
  out << "---------------args--------------- \n";
  for (const std::string& argument : arguments) out << Format("d: argv: %s\n", argument.c_str());
  out << "---------------args--------------- \n" << std::flush;

  Logger log(out);
  Options options;
  const ParseResult parsed = ParseOptions(arguments, options, log);
  if (parsed.status == ParseStatus::kInvalidValue) {
    return Fail(environment, kExitUsage, "invalid option: " + parsed.offending);
  }

  if (options.logEnabled) {
    out << "config file, enable_log == 1 \n" << std::flush;
    log.Enable();
    log.OpenLogFile(environment.programFolder);
  } else {
    out << "enable_log == 0 \n" << std::flush;
  }
  log.Log("QX Enter Cadrelle Main Function - start initing \n");

  // Checked only after the log is set up, because PrintHelp prints nothing while logging is off.
  if (parsed.status == ParseStatus::kUnmatchedArguments) {
    PrintHelp(log);
    return Fail(environment, kExitUsage, "unknown or repeated option (see -help)");
  }
  if (options.port.empty()) {
    log.Log("No port selected! Use -help for more information \n");
    return Fail(environment, kExitUsage, "no port selected (-port=)");
  }

  SerialLink link(log);
  DWORD openError = 0;
  if (!link.Open(options.port, &openError)) {
    log.Log("Init failed! \n");
    return Fail(environment, kExitInitFailed, "cannot open port " + options.port + ": " + ErrorText(openError));
  }
  if (!link.Configure(options.baudRate)) {
    // Read before anything else is called, since a later call could replace the last error.
    const DWORD error = platform::error::GetLastError();
    log.Log("Init failed! \n");
    return Fail(environment, kExitInitFailed, "cannot configure port " + options.port + ": " + ErrorText(error));
  }
  const ReadOutcome drained = link.Drain(environment.timings.drainIdleMs, environment.timings.drainLimitMs);
  if (drained.failed) {
    log.Log(Format("ReadFile error: %d \n", static_cast<int>(drained.error)));
    return Fail(environment, kExitTransferFailed, "reading the port failed: " + ErrorText(drained.error));
  }
  // Separate from a read error: the port works, but the line kept sending until drainLimitMs ran
  // out.
  if (drained.neverQuiet) {
    log.Log("Draining: the line never went quiet \n");
    return Fail(environment, kExitTransferFailed, NeverQuietText(environment.timings.drainLimitMs));
  }
  log.Log("Init done \n");

  Receiver receiver(link, log, options, environment.timings);
  const Result result = receiver.Run();
  log.Log("qx Core Dump App Exit - Done\n \n");
  log.Close();
  if (result.outcome == Outcome::kRetrieved) return kExitSuccess;
  return Fail(environment, kExitTransferFailed, result.detail);
}

}  // namespace cadrelle
