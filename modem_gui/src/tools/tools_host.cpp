/*
 * Fills a host with the real machine calls as lambdas that capture nothing, so the host can be
 * copied and kept freely. The two dialog calls stay empty here; an empty std::function throws when
 * called, so they must be set first.
 */
#include "modem_gui/src/tools/tools_host.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/fs/paths.h"
#include "platform/process/process.h"
#include "platform/sync/wait.h"
#include "platform/text/codec.h"

namespace quorvane {

ToolsHost MachineToolsHost() {
  ToolsHost host;
  host.currentFolder = [] {
    // With an error_code a deleted current folder gives "." instead of an exception.
    std::error_code noFolder;
    const std::filesystem::path folder = std::filesystem::current_path(noFolder);
    return noFolder ? std::u16string(u".") : platform::fs::ToWindowsPath(folder);
  };
  host.runAndWait = [](const std::string& commandLine, const std::u16string& folder) -> std::optional<DWORD> {
    auto process = platform::process::Start(platform::text::Utf8ToUtf16(commandLine), folder,
                                            platform::process::Show::kHidden);
    if (process == nullptr) return std::nullopt;
    // Blocks the calling thread until the tool ends, however long that takes.
    process->Wait(INFINITE);
    return process->ExitCode();
  };
  host.startHidden = [](const std::string& commandLine, const std::u16string& folder) {
    return platform::process::Start(platform::text::Utf8ToUtf16(commandLine), folder,
                                    platform::process::Show::kHidden) != nullptr;
  };
  host.sleep = [](int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); };
  return host;
}

}  // namespace quorvane
