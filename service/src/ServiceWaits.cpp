#include "ServiceWaits.h"

#include <system_error>

#include "platform/fs/paths.h"
#include "platform/sync/wait.h"
#include "platform/text/codec.h"

namespace Korvo::Ostrand::Varnholtapp {

ServiceWaits RealWaits() {
  ServiceWaits waits;
  waits.nowMs = [] { return platform::sync::GetTickCount64(); };
  waits.sleepMs = [](DWORD ms) { platform::sync::Sleep(ms); };
  return waits;
}

std::u16string GetModuleFileName() {
  const std::filesystem::path program = platform::fs::ProgramPath();
  if (program.empty()) {
    return {};
  }
  // A program is "X.exe" where Windows names it; the platform finds "X" for it.
  return platform::text::Utf8ToUtf16(program.string() + ".exe");
}

}  // namespace Korvo::Ostrand::Varnholtapp
