// Shows the core library at work: loads a configuration folder (the sample one by default),
// logs, and runs commands through a dispatcher whose results come back as UI events.
//   mendrake_demo [configuration folder]
// Test equipment for the demo; not a deliverable.
#include <cstdio>
#include <fstream>
#include <string>

#include "Mendrake/CCmdQue.h"
#include "Mendrake/CDispatchHandler.h"
#include "Mendrake/CSupportDevice.h"
#include "Mendrake/Parvell.h"
#include "platform/fs/paths.h"
#include "platform/process/file_size_limit.h"
#include "platform/text/codec.h"

namespace {

// A null pointer becomes empty text, so the result can go straight to a %s.
std::string Narrow(const char16_t* text) { return platform::text::Utf16ToUtf8(text != nullptr ? text : u""); }

// A dispatcher as the libraries build theirs, answering two commands.
class DemoDispatcher : public CDispatchHandler {
 public:
  DemoDispatcher() : CDispatchHandler(0) { Start(); }
  // Draining belongs here and not in a base destructor: once this body has ended, virtual calls no
  // longer reach this class, and a command still queued would miss this ProcessCmd.
  ~DemoDispatcher() override { StopAndDrain(); }

  void ProcessCmd(DispatchObj* obj) override {
    switch (obj->GetCode()) {
      case cmdDetectDevice:
      case cmdGetDeviceInfo:
        GetDeviceInfo();
        break;
      // The braces give level its own scope; without them the jump to default would cross its
      // initialization and not compile.
      case cmdSetTraceLevel: {
        CParmObj level;
        obj->GetParam(prmTraceLevel, &level);
        Parvell::SetTraceLevel(level.GetIntValue(), false);
        Parvell::OutputDebug(3, "Mendrake.dll", "DemoDispatcher::ProcessCmd", __FILE__, __LINE__,
                             "Trace level set to %d", level.GetIntValue());
        break;
      }
      default:
        Parvell::OutputDebug(1, "Mendrake.dll", "DemoDispatcher::ProcessCmd", __FILE__, __LINE__,
                             "Not a valid Event Id - %d", obj->GetCode());
        break;
    }
    // The cases end in break, not return, so handled and unknown commands alike reach this
    // release.
    ReleaseCmdDispatchObj(obj);
  }
  // Answers with one UI event. With a device at index 0 it carries the model, the operator name
  // and result 0; without one it carries result 1 alone, with model and provider left unset.
  void GetDeviceInfo() override {
    DispatchObj* info = GetUIDispatchObject();
    info->SetCode(uiDeviceInformation);
    if (const CSupportDevice* device = Parvell::GetSupportedDevice(0)) {
      info->SetParam(prmModel, device->GetName());
      info->SetParam(prmProviderName, Parvell::GetNetworkOperatorName(u"262", u"02"));
      info->SetParam(prmResult, 0);
    } else {
      info->SetParam(prmResult, 1);
    }
    SendUIDispatchEvent(info, false);
  }
  void StartTrace(DispatchObj*) override {}
  void StopTrace(DispatchObj*) override {}
};

// The callback gets an untyped pointer, so the cast holds only while the events sent to it are
// DispatchObj objects.
void PrintUiEvent(void* object) {
  const auto* obj = static_cast<DispatchObj*>(object);
  CParmObj result, model, provider;
  obj->GetParam(prmResult, &result);
  obj->GetParam(prmModel, &model);
  obj->GetParam(prmProviderName, &provider);
  std::printf("UI event %d: result %d, model %s, provider %s\n", obj->GetCode(), result.GetIntValue(),
              static_cast<std::string>(model).c_str(), static_cast<std::string>(provider).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  platform::process::IgnoreFileSizeLimitSignal();
  const std::string folder = argc > 1 ? argv[1] : MENDRAKE_SAMPLE_DATA;
  const std::u16string wideFolder = platform::text::Utf8ToUtf16(folder);
  const bool loaded = Parvell::LoadConfig(wideFolder.c_str());
  std::printf("configuration %s: %s\n", folder.c_str(), loaded ? "loaded" : "NOT loaded");
  std::printf("  trace level %d, trace folder %s, %d supported devices, resource 161: %s\n", Parvell::GetTraceLevel(),
              Narrow(Parvell::GetTraceDir()).c_str(), Parvell::GetSupportDeviceCount(),
              Narrow(Parvell::GetResourceString(161)).c_str());

  {
    // The block ends the dispatcher's life before the trace level is printed below; printing
    // inside it could show the level from before the queued command ran.
    DemoDispatcher dispatcher;
    // Set before the first command is queued, so the device information event already has a
    // receiver.
    dispatcher.SetCallbackFunc(&PrintUiEvent);
    CCmdQue* commands = CCmdQue::GetInstance();
    commands->SetDispatch(&dispatcher);
    commands->DetectDevice();
    commands->SetTraceLevel(4);
    commands->StopTrace();  // not handled by this dispatcher: logged
  }  // drained: every command above has run
  CCmdQue::ReleaseInstance();
  std::printf("trace level after the commands: %d\n", Parvell::GetTraceLevel());

  // Copied into a string while the logger still exists; the file is read back only after the
  // logger has been deleted.
  const std::string log = Parvell::GetDebugLogFileName();
  Parvell::CloseConfig();
  Parvell::DeleteDebugLogger();
  std::printf("debug log %s:\n", log.c_str());
  std::ifstream lines(platform::fs::ToNativePath(log));
  for (std::string line; std::getline(lines, line);) {
    std::printf("  %s\n", line.c_str());
  }
  // Only the configuration load decides the exit code, not the results of the commands.
  return loaded ? 0 : 1;
}
