// The tool's fixed pauses, and the sleep that takes them; tests shorten both.
#pragma once

#include <functional>

namespace quorvanecmd {

struct Pauses {
  int betweenButtons = 500;     // the profile command and the reboot
  int traceStep = 500;          // between the trace start-up steps
  int mainPoll = 500;           // the main thread's look at the running flag during mstart
  int iniPoll = 1000;           // between reads of bplogIsRunning
  int afterStopTrace = 1500;
  int beforeTraceExit = 2000;
  int afterSuccess = 5000;      // the modem reboots
};

using SleepFunction = std::function<void(int milliseconds)>;

}  // namespace quorvanecmd
