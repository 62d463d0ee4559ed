/*
 * Turns one command-line verb into an exit code. Run opens the log, picks the verb, and either
 * hands over to the trace monitor or sends device commands through the module and then judges them
 * by the log's last line. RunVerb therefore returns nothing: what reaches the log last decides
 * between success and failure. For the two ACM verbs tool.ini is read first, because the sender
 * must know the customised line, or that there is none, before the button runs.
 */
#include "modem_cmd/src/quorvane_cmd.h"

#include "modem_cmd/src/command_log.h"
#include "modem_cmd/src/console_usb_profile_sender.h"
#include "modem_cmd/src/custom_usb_profile.h"
#include "modem_cmd/src/mbim_command_module.h"
#include "modem_cmd/src/output.h"
#include "modem_cmd/src/trace_monitor.h"
#include "modem_cmd/src/usb_profile_payload.h"
#include "platform/fs/paths.h"

namespace quorvanecmd {
namespace {

// kNone stands for a missing verb as well as an unknown one; Run answers both with the usage text.
enum class Verb { kNone, kDisableAcm, kEnableAcm, kRebootModem, kMstart };

constexpr char kUsage[] =
    "Usage:\n1. Disable all ACM:\nQuorvanecmd.exe DISABLEACM\n \n2. Enable ACM:\nQuorvanecmd.exe ENABLEACM\n \n"
    "3. Reboot Modem via MBIM:\nQuorvanecmd.exe REBOOTMODEM\n"
    " \nExit code: 0 the modem took the command, 1 this usage, 2 the command failed (see CMDlog.txt),\n"
    "3 the modem trace could not start.\n";

// Compared exactly: the upper-case or the lower-case spelling, nothing in between.
Verb VerbOf(const std::string& argument) {
  if (argument == "DISABLEACM" || argument == "disableacm") return Verb::kDisableAcm;
  if (argument == "ENABLEACM" || argument == "enableacm") return Verb::kEnableAcm;
  if (argument == "REBOOTMODEM" || argument == "rebootmodem") return Verb::kRebootModem;
  if (argument == "mstart") return Verb::kMstart;
  return Verb::kNone;
}

class Program {
 public:
  explicit Program(Environment& environment)
      : environment_(environment), output_(environment.console, log_), sender_(output_), module_(output_, sender_) {}

  int Run(const std::vector<std::string>& arguments) {
    const std::filesystem::path logFile = FileInFolder("CMDlog.txt");
    // A failed open is only reported on the console; the run goes on and a device command is still
    // sent.
    if (const std::string failure = log_.Open(logFile); !failure.empty()) {
      output_.Print("CMDlog.txt could not be created in %s: %s\n", logFile.parent_path().c_str(), failure.c_str());
    }
    output_.Print("Quorvane command line version 1.4D \n");
    // The program name plus exactly one verb: a further word after the verb makes three entries
    // and gives the usage text, even when the verb itself is known.
    const Verb verb = arguments.size() == 2 ? VerbOf(arguments[1]) : Verb::kNone;
    if (verb == Verb::kNone) {
      output_.Print("%s", kUsage);
      log_.Close();
      return kExitUsage;
    }
    if (verb == Verb::kMstart) {
      // No command goes through the log here, so there is nothing for its check to judge.
      log_.Close();
      // The monitor only prints to the console, so it does not need the log closed above.
      TraceMonitor monitor(output_, environment_.folder, environment_.pauses, environment_.sleep);
      return monitor.Run() ? kExitSuccess : kExitTraceNotStarted;
    }
    RunVerb(verb);
    // Judged by what this run wrote: a log that could not be made tells nothing of the command.
    const std::string lastLine = log_.LastLine();
    log_.Close();
    return CheckCommandLog(lastLine) ? kExitSuccess : kExitCommandFailed;
  }

 private:
  std::filesystem::path FileInFolder(const char* name) const {
    return platform::fs::ToNativePath(environment_.folder + "\\" + name);
  }

  // Expects one of the three device verbs. Run has already dealt with kNone and kMstart; either of
  // them would be handled here as enabling ACM, since that is the final else.
  void RunVerb(Verb verb) {
    if (verb == Verb::kRebootModem) {
      output_.Print("Send REBOOT modem command...\n");
      output_.Log("Send reboot modem cmd.\n");
      module_.RunButton("BUTTON_3");
      return;
    }
    // A refused line ends the verb before any button runs, which leaves the refusal as the last
    // log entry for Run to judge.
    if (!LoadCustomUsbProfile()) {
      return;
    }
    if (verb == Verb::kDisableAcm) {
      output_.Print("Send DISABLE ACM command...\n");
    } else if (customProfile_) {
      output_.Print("Send ENABLE ACM command with customized USB profile...\n");
      output_.Log("Send enable ACM cmd. Customized USB profile\n");
    } else {
      // Reads "Send ENABLE 3ACM command..." on the console, in line with the "MBIM;3ACM" function
      // list of the default text.
      output_.Print("Send ENABLE %sACM command...\n", "3");
      output_.Log("Send enable ACM cmd. Default USB profile\n");
    }
    // The reboot only follows a profile the modem took: its success line would otherwise be the
    // log's last line and report the failed profile change as a success.
    if (module_.RunButton(verb == Verb::kDisableAcm ? "BUTTON_1" : "BUTTON_2")) {
      environment_.sleep(environment_.pauses.betweenButtons);
      module_.RunButton("BUTTON_3");
    }
  }

  // False when tool.ini holds a customised line that cannot be sent: nothing is sent then.
  bool LoadCustomUsbProfile() {
    const CustomUsbProfile profile = ReadCustomUsbProfile(FileInFolder("tool.ini"));
    customProfile_ = profile.status == CustomUsbProfile::Status::kLoaded;
    if (profile.status == CustomUsbProfile::Status::kTooLong) {
      output_.Print("The customized USB profile in tool.ini is %zu characters long; at most %zu fit.\n",
                    profile.length, kMaxCustomProfileChars);
      output_.Log("Customized USB profile refused: %zu characters, at most %zu fit; nothing sent.\n", profile.length,
                  kMaxCustomProfileChars);
      return false;
    }
    if (customProfile_) {
      output_.Print(
          "You are using customized USB profile:\n===============================================\n%s\n"
          "===============================================\nIf you want to change, please modify the "
          "[devToolsDialog] part in tool.ini.\n",
          profile.line.c_str());
      sender_.SetCustomProfile(profile.line);
    } else {
      sender_.SetCustomProfile(std::nullopt);
    }
    return true;
  }

  // Turns the last log line into the final console message. Success holds the program back for the
  // afterSuccess pause, 5000 ms by default, before the exit code is returned; failure returns at
  // once.
  bool CheckCommandLog(const std::string& lastLine) {
    if (LastLineReportsSuccess(lastLine)) {
      output_.Print("...\n...\nCommand send SUCCESS...\nPlease wait 5 seconds for modem reboot...\n");
      environment_.sleep(environment_.pauses.afterSuccess);
      return true;
    }
    output_.Print("...\n...\nCommand send FAILED...\nPlease check CMDlog.txt for more details...\n");
    return false;
  }

  Environment& environment_;
  // Construction follows the order of these members: the output takes the log, the sender takes
  // the output, the module takes both output and sender. Destruction runs the other way, so the
  // log outlives the members that refer to it.
  CommandLog log_;
  Output output_;
  ConsoleUsbProfileSender sender_;
  MbimCommandModule module_;
  bool customProfile_ = false;
};

}  // namespace

int RunQuorvanecmd(const std::vector<std::string>& arguments, Environment& environment) {
  return Program(environment).Run(arguments);
}

}  // namespace quorvanecmd
