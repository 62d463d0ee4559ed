// Stand-in of the outside download library: the 14 entry points the download adapter binds,
// with their answers scripted (script.h), a journal of every call and callback in
// <root>/wexbrand/journal.log, status callbacks on a thread of its own, and the simulated
// modem behind the download port.
//
// Journal lines, TAB-separated: the entry point, its arguments, "=> <code>", and for a boot
// "modem-journal-line=<n>" (the modem's download-mode entry it booted on). Delivered
// callbacks: "callback", channel, kind, text. Tabs and line breaks inside a field are written
// as \t, \n and \r.
//
// Codes: 0 success; 1 failure with a status text; 2 a bad argument (channel, port name, item
// text); 3 a firmware file that cannot be read (missing, a folder, a FIFO or any file that is
// not regular, or not of the format; the version query reads and checks the header alone).
// A status text fills the caller's 500-byte buffer without a terminator when it is that long,
// as a strncpy of the library would. An exception inside
// the library never reaches the caller (boundary.h): it is journalled and answered with 1, or
// -1 from _TRUV_get_next_free_channel and 0 from _TRUV_DL_dll_get_nof_progressbars.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "boundary.h"
#include "callback_thread.h"
#include "download_target.h"
#include "fls_format.h"
#include "journal.h"
#include "platform/fs/paths.h"
#include "script.h"
#include "status_text.h"

#define WEXBRAND_ENTRY extern "C" __attribute__((visibility("default")))

namespace wexbrand {
namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kBadArgument = 2;
constexpr int kBadFile = 3;
constexpr std::string_view kBootTimeout = "USB Boot Timeout";

std::string Text(const char* text) { return text != nullptr ? std::string(text) : std::string("(null)"); }

struct Channel {
  std::uint8_t number = 0;
  bool handedOut = false;
  bool open = false;
  std::string portName;
  std::filesystem::path port;
  bool booted = false;
  std::string flashedFirmware;  // of the file whose items were downloaded since the boot
};

struct Library {
  std::mutex lock;
  Script script;
  std::map<std::string, int> calls;
  int boots = 0;
  Channel channel;
  DownloadTarget target;
  // Last, so it stops (and its thread ends) before the rest goes.
  CallbackThread callbacks{[](std::uint8_t channel, const Callback& callback) {
    Journal({"callback", std::to_string(channel), std::to_string(callback.kind), callback.text});
  }};
};

Library& Lib() {
  static Library library;
  return library;
}

// The call counted; a scripted answer for it, if any (or the scripted exception).
std::optional<ScriptedResult> Scripted(Library& lib, const std::string& entryPoint) {
  const int call = ++lib.calls[entryPoint];
  const auto found = lib.script.results.find(entryPoint);
  if (found == lib.script.results.end()) return std::nullopt;
  for (const ScriptedResult& result : found->second) {
    if (result.call != 0 && result.call != call) continue;
    if (result.thrown) throw std::runtime_error(*result.thrown);
    return result;
  }
  return std::nullopt;
}

// Journals the call with its code and returns the code.
int Finish(std::vector<std::string> fields, int code, const std::string& note = {}) {
  fields.push_back("=> " + std::to_string(code));
  if (!note.empty()) fields.push_back(note);
  Journal(fields);
  return code;
}

int Fail(std::vector<std::string> fields, char* status, int code, std::string_view text) {
  WriteStatus(status, text);
  return Finish(std::move(fields), code);
}

// "|<index>|<path>": the item text the adapter passes for one item of a file.
struct ItemText {
  int index = 0;
  std::string path;
};

std::optional<ItemText> ParseItemText(const char* text) {
  if (text == nullptr || text[0] != '|') return std::nullopt;
  const char* end = std::strchr(text + 1, '|');
  if (end == nullptr || end == text + 1) return std::nullopt;
  ItemText item;
  for (const char* digit = text + 1; digit < end; ++digit) {
    if (*digit < '0' || *digit > '9' || item.index > 100000) return std::nullopt;
    item.index = item.index * 10 + (*digit - '0');
  }
  item.path = end + 1;
  return item;
}

// What of a firmware file a call reads: the version queries need its header alone.
enum class FilePart { kWhole, kHeader };

std::optional<FlsFile> ReadFile(const char* path, std::string* error, FilePart part = FilePart::kWhole) {
  if (path == nullptr) {
    *error = "no firmware file named";
    return std::nullopt;
  }
  // Opened without blocking: a FIFO or a device named as a firmware file must not hold the
  // caller (and the modem's download port) for ever. A path that names the file exactly but
  // for its Windows separators is opened straight away (the platform's lookup would give the
  // same file); one in another letter case is looked up.
  constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
  std::string slashed(path);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  int file = ::open(slashed.c_str(), kFlags);
  if (file < 0) file = ::open(platform::fs::ToNativePath(std::string_view(path)).c_str(), kFlags);
  if (file < 0) {
    *error = "cannot open the firmware file";
    return std::nullopt;
  }
  std::optional<FlsFile> read = part == FilePart::kHeader ? ReadFlsHeader(file, error) : ReadFlsFile(file, error);
  ::close(file);
  return read;
}

bool IsOurChannel(const Library& lib, std::uint8_t channel) {
  return lib.channel.handedOut && lib.channel.number == channel;
}

int DownloadItem(const char* entryPoint, std::uint8_t channel, const char* itemText, char* status, bool customer) {
  Library& lib = Lib();
  std::unique_lock lock(lib.lock);
  const std::vector<std::string> fields{entryPoint, std::to_string(channel), Text(itemText)};
  if (auto scripted = Scripted(lib, entryPoint)) {
    if (scripted->code != kOk) return Fail(fields, status, scripted->code, scripted->status);
  }
  if (!IsOurChannel(lib, channel) || !lib.channel.booted) return Fail(fields, status, kBadArgument, "Target not booted");
  const auto item = ParseItemText(itemText);
  if (!item) return Fail(fields, status, kBadArgument, "Bad item text");
  std::string error;
  const auto file = ReadFile(item->path.c_str(), &error);
  if (!file) return Fail(fields, status, kBadFile, error);
  if (item->index >= static_cast<int>(file->items.size())) return Fail(fields, status, kBadArgument, "No such item");
  const FlsItem& flsItem = file->items[static_cast<std::size_t>(item->index)];
  if ((flsItem.memoryClass == 5) != customer) {
    return Fail(fields, status, kBadArgument, customer ? "Not a customization item" : "Not a flash item");
  }
  if (!lib.target.Write(flsItem.payload)) return Fail(fields, status, kFailed, "Write to the download port failed");
  lib.channel.flashedFirmware = FlashedFirmwareText(*file);

  const auto scriptedCallbacks = lib.script.itemCallbacks.find(item->index);
  const std::vector<Callback> callbacks = scriptedCallbacks != lib.script.itemCallbacks.end()
                                              ? scriptedCallbacks->second
                                              : lib.script.defaultCallbacks.value_or(DefaultItemCallbacks());
  for (const Callback& callback : callbacks) lib.callbacks.Post(channel, callback);
  // The progress belongs to this call: it has all been delivered before the call returns. The
  // lock is let go meanwhile, so a callback may call the library.
  lock.unlock();
  lib.callbacks.Drain();
  WriteStatus(status, "Download done");
  return Finish(fields, kOk, "bytes=" + std::to_string(flsItem.payload.size()));
}

}  // namespace
}  // namespace wexbrand

using namespace wexbrand;

WEXBRAND_ENTRY int _TRUV_DL_init_callback(StatusCallback callback, char* status) {
  return AtBoundary("_TRUV_DL_init_callback", kFailed, status, [&] {
    Library& lib = Lib();
    std::lock_guard lock(lib.lock);
    // A new user starts from a clean library: the script is read again and counts start over.
    lib.script = LoadScript();
    lib.calls.clear();
    lib.boots = 0;
    lib.channel = Channel{};
    lib.target.Close();
    lib.target.ConsumeReboots();
    const std::vector<std::string> fields{"_TRUV_DL_init_callback", callback != nullptr ? "callback" : "(null)"};
    if (auto scripted = Scripted(lib, fields[0])) {
      if (scripted->code != kOk) return Fail(fields, status, scripted->code, scripted->status);
    }
    if (callback == nullptr) return Fail(fields, status, kBadArgument, "No callback");
    lib.callbacks.SetCallback(callback);
    WriteStatus(status, "Callback registered");
    return Finish(fields, kOk);
  });
}

WEXBRAND_ENTRY int _TRUV_get_next_free_channel() {
  return AtBoundary("_TRUV_get_next_free_channel", -1, nullptr, [&] {
    Library& lib = Lib();
    std::lock_guard lock(lib.lock);
    const std::vector<std::string> fields{"_TRUV_get_next_free_channel"};
    if (auto scripted = Scripted(lib, fields[0])) return Finish(fields, scripted->code);
    if (lib.channel.handedOut) return Finish(fields, -1, "no free channel");
    lib.channel = Channel{};
    lib.channel.number = static_cast<std::uint8_t>(lib.script.channel);
    lib.channel.handedOut = true;
    return Finish(fields, lib.channel.number);
  });
}

WEXBRAND_ENTRY int _TRUV_DL_open_comm_port(std::uint8_t channel, const char* port, const char* samePort, int baud,
                                           char* status) {
  return AtBoundary("_TRUV_DL_open_comm_port", kFailed, status, [&] {
    Library& lib = Lib();
    std::lock_guard lock(lib.lock);
    const std::vector<std::string> fields{"_TRUV_DL_open_comm_port", std::to_string(channel), Text(port), Text(samePort),
                                          std::to_string(baud)};
    if (auto scripted = Scripted(lib, fields[0])) {
      if (scripted->code != kOk) return Fail(fields, status, scripted->code, scripted->status);
    }
    if (!IsOurChannel(lib, channel)) return Fail(fields, status, kBadArgument, "Channel not allocated");
    if (lib.channel.open) return Fail(fields, status, kBadArgument, "Channel already open");
    if (port == nullptr || samePort == nullptr || std::strcmp(port, samePort) != 0 || baud <= 0) {
      return Fail(fields, status, kBadArgument, "Bad port arguments");
    }
    const auto device = DownloadTarget::DevicePath(port);
    if (!device) return Fail(fields, status, kBadArgument, "Not a device name: " + std::string(port));
    // A USB boot port exists only once the modem runs its boot loader: it is opened at the boot.
    lib.channel.open = true;
    lib.channel.portName = port;
    lib.channel.port = *device;
    WriteStatus(status, "Port opened");
    return Finish(fields, kOk);
  });
}

WEXBRAND_ENTRY int _TRUV_DL_close_comm_port(std::uint8_t channel, char* status) {
  return AtBoundary("_TRUV_DL_close_comm_port", kFailed, status, [&] {
    Library& lib = Lib();
    std::lock_guard lock(lib.lock);
    const std::vector<std::string> fields{"_TRUV_DL_close_comm_port", std::to_string(channel)};
    if (auto scripted = Scripted(lib, fields[0])) {
      if (scripted->code != kOk) return Fail(fields, status, scripted->code, scripted->status);
    }
    if (!IsOurChannel(lib, channel)) return Fail(fields, status, kBadArgument, "Channel not allocated");
    lib.target.Close();
    lib.channel = Channel{};
    if (lib.script.lateCallback) lib.callbacks.Post(channel, *lib.script.lateCallback);
    WriteStatus(status, "Port closed");
    return Finish(fields, kOk);
  });
}

WEXBRAND_ENTRY int _TRUV_DL_boot_target(std::uint8_t channel, const char* bootFile, std::uint8_t* bootArea,
                                        char* status) {
  return AtBoundary("_TRUV_DL_boot_target", kFailed, status, [&] {
    Library& lib = Lib();
    std::unique_lock lock(lib.lock);
    std::ostringstream area;
    for (int i = 0; i < 6; ++i) area << (bootArea != nullptr ? static_cast<int>(bootArea[i]) : -1) << (i < 5 ? "," : "");
    const std::vector<std::string> fields{"_TRUV_DL_boot_target", std::to_string(channel), Text(bootFile), area.str()};
    ++lib.boots;
    if (auto scripted = Scripted(lib, fields[0])) {
      if (scripted->code != kOk) return Fail(fields, status, scripted->code, scripted->status);
    }
    if (!IsOurChannel(lib, channel) || !lib.channel.open) return Fail(fields, status, kBadArgument, "Port not open");
    std::string error;
    if (!ReadFile(bootFile, &error)) return Fail(fields, status, kBadFile, error);
    const std::filesystem::path port = lib.channel.port;
    const int waitMs = lib.script.bootWaitMs;
    lock.unlock();
    const std::optional<std::size_t> modemLine = lib.target.WaitForDownloadMode(port, waitMs);
    lock.lock();
    // A scripted time-out is a boot loader that missed the handshake: the reboot is used up.
    if (!modemLine || lib.boots <= lib.script.bootTimeouts) return Fail(fields, status, kFailed, kBootTimeout);
    if (!lib.target.Open(port)) return Fail(fields, status, kFailed, "Cannot open " + lib.channel.portName);
    lib.channel.booted = true;
    WriteStatus(status, "Target booted");
    return Finish(fields, kOk, "modem-journal-line=" + std::to_string(*modemLine));
  });
}

WEXBRAND_ENTRY int _TRUV_DL_force_target_reset(std::uint8_t channel, int mode, int first, int second, int last,
                                               char* status) {
  return AtBoundary("_TRUV_DL_force_target_reset", kFailed, status, [&] {
    Library& lib = Lib();
    std::lock_guard lock(lib.lock);
    const std::vector<std::string> fields{"_TRUV_DL_force_target_reset", std::to_string(channel), std::to_string(mode),
                                          std::to_string(first),       std::to_string(second),  std::to_string(last)};
    if (auto scripted = Scripted(lib, fields[0])) {
      if (scripted->code != kOk) return Fail(fields, status, scripted->code, scripted->status);
    }
    if (!IsOurChannel(lib, channel) || !lib.channel.booted) return Fail(fields, status, kBadArgument, "Target not booted");
    lib.target.Close();
    lib.channel.booted = false;
    if (!DownloadTarget::Reset(lib.channel.flashedFirmware)) return Fail(fields, status, kFailed, "No target to reset");
    WriteStatus(status, "Target reset");
    return Finish(fields, kOk, "firmware=" + lib.channel.flashedFirmware);
  });
}

WEXBRAND_ENTRY int _TRUV_DL_get_sys_version(const char* file, int query, char* buffer) {
  return AtBoundary("_TRUV_DL_get_sys_version", kFailed, nullptr, [&] {
    Library& lib = Lib();
    std::lock_guard lock(lib.lock);
    const std::vector<std::string> fields{"_TRUV_DL_get_sys_version", Text(file), std::to_string(query)};
    if (auto scripted = Scripted(lib, fields[0])) {
      if (scripted->code != kOk) return Finish(fields, scripted->code);
      // A scripted success answers the scripted text in place of the file's.
      WriteText(buffer, kVersionBufferSize, scripted->status);
      return Finish(fields, kOk);
    }
    std::string error;
    const auto fls = ReadFile(file, &error, FilePart::kHeader);
    if (!fls) return Finish(fields, kBadFile, error);
    if (query != 0 && query != 1) return Finish(fields, kBadArgument);
    WriteText(buffer, kVersionBufferSize, query == 0 ? fls->versionQuery0 : fls->versionQuery1);
    return Finish(fields, kOk);
  });
}

WEXBRAND_ENTRY int _TRUV_DL_set_dll_parameter(int parameter, int value, char* status) {
  return AtBoundary("_TRUV_DL_set_dll_parameter", kFailed, status, [&] {
    Library& lib = Lib();
    std::lock_guard lock(lib.lock);
    const std::vector<std::string> fields{"_TRUV_DL_set_dll_parameter", std::to_string(parameter), std::to_string(value)};
    if (auto scripted = Scripted(lib, fields[0])) {
      if (scripted->code != kOk) return Fail(fields, status, scripted->code, scripted->status);
    }
    if (lib.script.refusedParameter == parameter) {
      return Fail(fields, status, kFailed, "Parameter " + std::to_string(parameter) + " refused");
    }
    return Finish(fields, kOk);
  });
}

namespace {

// The three table-of-contents queries: the file read, the answer written, the call journalled.
template <class Answer>
int TocQuery(const std::vector<std::string>& fields, const char* file, int* out, Answer answer) {
  Library& lib = Lib();
  std::lock_guard lock(lib.lock);
  if (auto scripted = Scripted(lib, fields[0])) {
    if (scripted->code != kOk) return Finish(fields, scripted->code);
  }
  std::string error;
  const auto fls = ReadFile(file, &error);
  if (!fls) return Finish(fields, kBadFile, error);
  const std::optional<int> value = answer(*fls);
  if (!value || out == nullptr) return Finish(fields, kBadArgument);
  *out = *value;
  return Finish(fields, kOk, "value=" + std::to_string(*value));
}

}  // namespace

WEXBRAND_ENTRY int _TRUV_DL_TOC_get_flash_technogy(const char* file, int* technology) {
  return AtBoundary("_TRUV_DL_TOC_get_flash_technogy", kFailed, nullptr, [&] {
    return TocQuery({"_TRUV_DL_TOC_get_flash_technogy", Text(file)}, file, technology,
                    [](const FlsFile& fls) -> std::optional<int> { return fls.technology; });
  });
}

WEXBRAND_ENTRY int _TRUV_DL_TOC_get_memory_class(const char* file, int index, int* memoryClass) {
  return AtBoundary("_TRUV_DL_TOC_get_memory_class", kFailed, nullptr, [&] {
    return TocQuery({"_TRUV_DL_TOC_get_memory_class", Text(file), std::to_string(index)}, file, memoryClass,
                    [index](const FlsFile& fls) -> std::optional<int> {
                      if (index < 0 || static_cast<std::size_t>(index) >= fls.items.size()) return std::nullopt;
                      return fls.items[static_cast<std::size_t>(index)].memoryClass;
                    });
  });
}

WEXBRAND_ENTRY int _TRUV_DL_TOC_get_nof_items(const char* file, int* count) {
  return AtBoundary("_TRUV_DL_TOC_get_nof_items", kFailed, nullptr, [&] {
    return TocQuery({"_TRUV_DL_TOC_get_nof_items", Text(file)}, file, count,
                    [](const FlsFile& fls) -> std::optional<int> { return static_cast<int>(fls.items.size()); });
  });
}

WEXBRAND_ENTRY int _TRUV_DL_dll_get_nof_progressbars(std::uint8_t channel, const char* itemText, int flags) {
  return AtBoundary("_TRUV_DL_dll_get_nof_progressbars", 0, nullptr, [&] {
    Library& lib = Lib();
    std::lock_guard lock(lib.lock);
    const std::vector<std::string> fields{"_TRUV_DL_dll_get_nof_progressbars", std::to_string(channel), Text(itemText),
                                          std::to_string(flags)};
    if (auto scripted = Scripted(lib, fields[0])) return Finish(fields, scripted->code);
    const auto item = ParseItemText(itemText);
    std::string error;
    const auto fls = item ? ReadFile(item->path.c_str(), &error) : std::nullopt;
    if (!fls || item->index >= static_cast<int>(fls->items.size())) return Finish(fields, 0);
    // Only items that one of the two download calls takes report progress.
    const FlsItem& flsItem = fls->items[static_cast<std::size_t>(item->index)];
    const bool downloadable = flsItem.memoryClass == 1 || flsItem.memoryClass == 2 || flsItem.memoryClass == 4 ||
                              flsItem.memoryClass == 5;
    return Finish(fields, downloadable ? flsItem.progressBars : 0);
  });
}

WEXBRAND_ENTRY int _TRUV_DL_download_fls_file(std::uint8_t channel, const char* itemText, char* status) {
  return AtBoundary("_TRUV_DL_download_fls_file", kFailed, status, [&] {
    return DownloadItem("_TRUV_DL_download_fls_file", channel, itemText, status, false);
  });
}

WEXBRAND_ENTRY int _TRUV_DL_download_cust_file(std::uint8_t channel, const char* itemText, char* status) {
  return AtBoundary("_TRUV_DL_download_cust_file", kFailed, status, [&] {
    return DownloadItem("_TRUV_DL_download_cust_file", channel, itemText, status, true);
  });
}
