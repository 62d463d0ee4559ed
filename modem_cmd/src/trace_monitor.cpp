/*
 * Runs the modem trace on a second thread while the calling thread polls a shared atomic flag. The
 * trace thread starts dispatching, loads the configuration, detects the device and starts the
 * trace, in that order, then polls tool.ini until the value there reads 0. It clears the flag on
 * both of its ways out, which lets Run go on to join it.
 */
#include "modem_cmd/src/trace_monitor.h"

#include <thread>

#include "Mendrake/Parvell.h"
#include "Sollwick/Sollwick.h"
#include "platform/ini/ini.h"
#include "platform/text/codec.h"

namespace quorvanecmd {
namespace {

// GetPrivateProfileString's capacity for the flag: up to 19 characters.
constexpr DWORD kFlagCapacity = 20;

// The decimal value at the start of the text, as the C run time reads it (0 without digits).
int DecimalValue(std::u16string_view text) {
  std::size_t at = 0;
  while (at < text.size() && (text[at] == u' ' || text[at] == u'\t')) ++at;
  const bool negative = at < text.size() && text[at] == u'-';
  if (at < text.size() && (text[at] == u'-' || text[at] == u'+')) ++at;
  long long value = 0;
  // Digits are taken only while the value is below 0x80000000, so the 64-bit sum cannot overflow.
  // Reading stops at the first other character: " -12x" gives -12.
  for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9' && value < 0x80000000LL; ++at) {
    value = value * 10 + (text[at] - u'0');
  }
  return static_cast<int>(negative ? -value : value);
}

}  // namespace

bool TraceMonitor::Run() {
  // Must precede the thread: set afterwards, it could overwrite the false of a quick LoadConfig
  // failure and leave the loop below waiting for ever.
  m_bTraceRunning = true;
  std::thread monitor(&TraceMonitor::TraceMonitorThread, this);
  while (m_bTraceRunning) {
    m_Sleep(m_Pauses.mainPoll);
  }
  m_Output.Print("Main exit...\n");
  m_Sleep(m_Pauses.beforeTraceExit);
  // The flag falls before StopTrace is called, so this join is what keeps Run from returning while
  // the trace is still being stopped.
  monitor.join();
  return m_bConfigLoaded;
}

bool TraceMonitor::ReadBplogIsRunning(int* value) const {
  const std::u16string toolIni = platform::text::Utf8ToUtf16(m_Folder + "\\tool.ini");
  char16_t text[kFlagCapacity] = {};
  // With an empty default, a missing key and an empty value both return 0; the caller reports that
  // and keeps tracing.
  if (platform::ini::GetPrivateProfileString(u"logDialogConfig", u"bplogIsRunning", u"", text, kFlagCapacity,
                                             toolIni.c_str()) == 0) {
    return false;
  }
  *value = DecimalValue(text);
  return true;
}

void TraceMonitor::TraceMonitorThread() {
  m_Output.Print("StartDispatch...\n");
  Sollwick::StartDispatch();
  m_Sleep(m_Pauses.traceStep);
  m_Output.Print("LoadConfig...\n");
  const std::u16string configFolder = platform::text::Utf8ToUtf16(m_Folder + "\\config");
  if (!Parvell::LoadConfig(configFolder.c_str())) {
    m_Output.Print("LoadConfig failed...\n");
    m_bTraceRunning = false;
    return;
  }
  m_bConfigLoaded = true;
  m_Sleep(m_Pauses.traceStep);
  m_Output.Print("DetectDevice...\n");
  Sollwick::DetectDevice();
  m_Sleep(m_Pauses.traceStep);
  m_Output.Print("StartTrace...\n");
  Sollwick::StartTrace(nullptr);
  while (m_bTraceRunning) {
    int value = 0;
    if (!ReadBplogIsRunning(&value)) {
      m_Output.Print("GetPrivateProfileString error \n");
    } else {
      m_Output.Print("bplogIsRunning is %d\n", value);
      if (value == 0) {
        m_Output.Print("fun StopTrace...\n");
        m_bTraceRunning = false;
        Sollwick::StopTrace();
        m_Sleep(m_Pauses.afterStopTrace);
        return;
      }
      m_Output.Print("bplogIsRunning is %d\n", value);
    }
    m_Output.Print("fun sleep 1s...\n");
    m_Sleep(m_Pauses.iniPoll);
  }
}

}  // namespace quorvanecmd
