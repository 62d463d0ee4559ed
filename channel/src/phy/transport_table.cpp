/*
 * Builds and serves the process's table of ten transports, one of them built in and the rest found
 * in library files. A scan loads a candidate only long enough to learn its connection type,
 * records its path and frees it again; the code comes back when a session or a query needs that
 * entry. Sessions refer to entries by index, so a scan leaves entries in use at their index while
 * it refills and sorts the others. Plug-ins are loaded through one helper, so the trust check
 * comes before each load, at the scan and again at use.
 */
#include "phy/transport_table.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "phy/com_transport.h"
#include "phy/kalvex_errno.h"
#include "phy/plugin_trust.h"
#include "platform/fs/paths.h"
#include "platform/dynlib/dynlib.h"
#include "segment/kalvex_common.h"
#include "segment/shared_access.h"
#include "trace/trace.h"
#include "util/str_case.h"
#include "util/process_lifetime.h"

namespace kalvex {
namespace {

constexpr std::size_t kMaxDirectory = 260;
constexpr const char* kGroup = "phy_conf";

struct TableState {
  // Recursive because LoadTransport calls UnloadTransport, and a query calls both, with the lock
  // already held.
  std::recursive_mutex lock;
  TransportEntry entries[kTransports];
};

TableState& State() {
  // The static is only a pointer, so its end at exit destroys neither the table nor its lock under
  // a thread that still uses them.
  static TableState* state = kalvex::KeptForProcess(new TableState);
  return *state;
}

HMODULE Module(const TransportEntry& entry) { return static_cast<HMODULE>(entry.module); }

// A name the library does not export gives a null pointer; callers test for that before they use
// or accept the function.
template <typename Fn>
Fn Lookup(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(platform::dynlib::GetProcAddress(module, name));
}

// Clears the slot first, so nothing of an earlier plug-in remains. The module mark is not a real
// handle: it makes LoadTransport see the entry as loaded and UnloadTransport leave it alone.
void SetBuiltin(TransportEntry& entry) {
  entry = TransportEntry{};
  entry.valid = 1;
  std::strcpy(entry.conn_type, "COM");
  entry.module = kBuiltinModule;
  entry.open_port = com_transport::open_port;
  entry.close_port = com_transport::close_port;
  entry.modify_option = com_transport::modify_option;
  entry.send_data = com_transport::send_data;
  entry.recv_data = com_transport::recv_data;
  entry.query_conn_types = com_transport::query_conn_types;
  entry.query_open_ports = com_transport::query_open_ports;
  entry.query_conn_options = com_transport::query_conn_options;
  entry.query_option_range = com_transport::query_option_range;
}

// Entries that sessions owned by this process use: a rescan must leave them where they are.
std::vector<bool> PinnedEntries() {
  std::vector<bool> pinned(kTransports, false);
  if (!kalvex_attached()) return pinned;
  const std::uint32_t me = kalvex_client_bit();
  for (std::uint32_t s = 0; s < kSessions; ++s) {
    // Only this process's sessions count, since another process's index refers to its own table.
    // The range test keeps a stray index from writing past the ten flags.
    const ph_session_record& record = kalvex_ph_sessions()[s];
    if (LoadShared(record.in_use) != 0 && LoadShared(record.owner) == me && record.transport < kTransports) {
      pinned[record.transport] = true;
    }
  }
  return pinned;
}

std::function<void()>& BetweenCheckAndLoad() {
  static std::function<void()>* hook = kalvex::KeptForProcess(new std::function<void()>);
  return *hook;
}

// Loads the plug-in at `path` (the table's path text) only as the very file that passed the
// trust check; traces `refusal` with the path and the reason when it may not be loaded.
HMODULE LoadTrustedPlugin(const std::string& path, const char* refusal) {
  const TrustedPlugin plugin = OpenTrustedPlugin(platform::fs::ToNativePath(path).string());
  if (plugin.fd < 0) {
    // `refusal` is a format with two %s, filled with the path and then the reason.
    KALVEX_trace(KALVEX_TRACE_WARN, kGroup, refusal, path.c_str(), plugin.reason.c_str());
    return nullptr;
  }
  if (BetweenCheckAndLoad()) BetweenCheckAndLoad()();
  HMODULE module = platform::dynlib::LoadLibraryFromDescriptor(plugin.fd);
  // The descriptor is closed whether or not the load worked. The caller owns the module and must
  // free it; null means there is nothing to free.
  close(plugin.fd);
  return module;
}

// Lists one library in the first free slot, asking the library itself for its connection type.
// Nothing is listed when the path is already in the table, when no slot is free or when
// query_conn_types is not exported.
void RegisterLibrary(const std::string& path) {
  HMODULE module = LoadTrustedPlugin(path, "SearchPluginDll, skipped %s: %s");
  if (module == nullptr) return;
  auto query = Lookup<kalvex_query_conn_types_fn>(module, "query_conn_types");
  TransportEntry* taken = nullptr;
  // Starts at 1 because slot 0 is filled by the scan itself before any library is registered.
  for (std::uint32_t i = 1; query != nullptr && i < kTransports; ++i) {
    TransportEntry& entry = State().entries[i];
    if (std::strcmp(entry.dll_path, path.c_str()) == 0) break;
    if (entry.valid == 0) {
      taken = &entry;
      break;
    }
  }
  if (taken != nullptr) {
    *taken = TransportEntry{};
    std::strncpy(taken->dll_path, path.c_str(), kDllPathSize - 1);
    char type[kConnTypeSize] = {};
    // The slot becomes valid only when the library answers with a type; until then it still counts
    // as free for the next library.
    if (query(type, kConnTypeSize) != 0) {
      type[kConnTypeSize - 1] = '\0';
      kalvex_str_to_upperlower(1, taken->conn_type, type);
      taken->valid = 1;
    }
    if (auto info = Lookup<kalvex_plugin_dll_info_fn>(module, "plugin_dll_info")) {
      // Zeroed and aligned for the words the plug-in writes. If the call returns 0 nothing is
      // copied, so info_version stays 0 and LoadTransport asks for no optional entry points.
      alignas(4) unsigned char record[kPluginInfoRecordSize] = {};
      if (info(record) != 0) {
        std::memcpy(&taken->info_version, record + kPluginInfoVersionOffset, 4);
        std::memcpy(&taken->info_word, record + kPluginInfoWordOffset, 4);
      }
    }
  }
  // Only the path, type and info words stay behind; LoadTransport loads the library again from
  // dll_path.
  platform::dynlib::FreeLibrary(module);
}

// The file-name pattern as shared objects are named here ("*.dll" matches "lib*.so").
std::string SharedObjectPattern(const char* pattern) { return platform::dynlib::SharedObjectName(pattern); }

std::string ToOsDirectory(std::string directory) {
  std::replace(directory.begin(), directory.end(), '\\', '/');
  return directory;
}

// Invalid slots count as length 0 and gather at the end: a five-letter type comes before "COM",
// and "COM" before an empty slot. Order matters because QueryTransport takes the first match.
bool ByTypeLengthLongestFirst(const TransportEntry& a, const TransportEntry& b) {
  const std::size_t la = a.valid != 0 ? std::strlen(a.conn_type) : 0;
  const std::size_t lb = b.valid != 0 ? std::strlen(b.conn_type) : 0;
  return la > lb;
}

}  // namespace

void SetBetweenPluginCheckAndLoad(std::function<void()> hook) { BetweenCheckAndLoad() = std::move(hook); }

std::recursive_mutex& TransportTableLock() { return State().lock; }
TransportEntry* TransportTable() { return State().entries; }

// Works in three steps under the lock: make sure the built-in transport is listed, register the
// matching files, then sort. Pinned entries are found first, since each step must leave them
// alone.
void ScanPlugins(const char* directory, const char* pattern) {
  if (directory == nullptr || std::strlen(directory) > kMaxDirectory) return;
  std::lock_guard guard(TransportTableLock());
  TransportEntry* entries = State().entries;
  const std::vector<bool> pinned = PinnedEntries();
  if (!pinned[0]) {
    SetBuiltin(entries[0]);
    // The built-in transport is listed once: an earlier scan may have sorted it elsewhere.
    for (std::uint32_t i = 1; i < kTransports; ++i) {
      if (!pinned[i] && entries[i].module == kBuiltinModule) entries[i] = TransportEntry{};
    }
  } else if (std::none_of(entries, entries + kTransports, [](const TransportEntry& e) { return e.module == kBuiltinModule; })) {
    // Slot 0 belongs to a session and "COM" is nowhere in the table, so it takes the first free
    // slot after it.
    for (std::uint32_t i = 1; i < kTransports; ++i) {
      if (!pinned[i] && entries[i].valid == 0) {
        SetBuiltin(entries[i]);
        break;
      }
    }
  }

  std::string dir = directory;
  // Two spellings are kept: osDir with forward slashes for the system calls, dir with a trailing
  // separator for the table. "a\b" is opened as "a/b", and its file x.so is registered as
  // "a\b\x.so".
  const std::string osDir = ToOsDirectory(dir.empty() ? "." : dir);
  if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
  const std::string filePattern = SharedObjectPattern(pattern);
  if (DIR* folder = opendir(osDir.c_str())) {
    std::vector<std::string> names;
    while (dirent* item = readdir(folder)) names.emplace_back(item->d_name);
    closedir(folder);
    // readdir gives no fixed order; sorting makes slot assignment, and the order of types of equal
    // length, the same on each run.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      if (fnmatch(filePattern.c_str(), name.c_str(), 0) != 0) continue;
      struct stat info {};
      if (stat((osDir + "/" + name).c_str(), &info) != 0 || S_ISDIR(info.st_mode)) continue;
      RegisterLibrary(dir + name);
    }
  }

  // Sort the entries that no session uses among their own places.
  std::vector<std::uint32_t> places;
  // If slot 1 is pinned, the entries of slots 0, 2, 3 and so on are copied out, sorted and written
  // back to those same slots, so slot 1 is never touched.
  std::vector<TransportEntry> movable;
  for (std::uint32_t i = 0; i < kTransports; ++i) {
    if (pinned[i]) continue;
    places.push_back(i);
    movable.push_back(entries[i]);
  }
  std::stable_sort(movable.begin(), movable.end(), ByTypeLengthLongestFirst);
  for (std::size_t k = 0; k < places.size(); ++k) entries[places[k]] = movable[k];
}

// An entry that is already loaded, the built-in one included, skips straight to the final test.
int LoadTransport(std::uint32_t index) {
  if (index >= kTransports) return 0;
  std::lock_guard guard(TransportTableLock());
  TransportEntry& entry = State().entries[index];
  if (entry.module == nullptr) {
    // Checked again: the file may have changed since the scan registered it.
    HMODULE module = LoadTrustedPlugin(entry.dll_path, "SessionOpen, plugin %s not loaded: %s");
    if (module == nullptr) return 0;
    entry.module = module;
    // A plug-in reporting an info version above 1 must export at least one of the two trace
    // functions, or it is unloaded again.
    if (entry.info_version > 1) {
      entry.start_trace = Lookup<kalvex_trace_fn>(module, "start_trace");
      entry.stop_trace = Lookup<kalvex_trace_fn>(module, "stop_trace");
      if (entry.start_trace == nullptr && entry.stop_trace == nullptr) {
        UnloadTransport(index);
        return 0;
      }
    }
    entry.plugin_dll_info = Lookup<kalvex_plugin_dll_info_fn>(module, "plugin_dll_info");
    if (entry.info_version != 0 && entry.plugin_dll_info == nullptr) {
      UnloadTransport(index);
      return 0;
    }
    entry.open_port = Lookup<kalvex_open_port_fn>(module, "open_port");
    entry.close_port = Lookup<kalvex_close_port_fn>(module, "close_port");
    entry.modify_option = Lookup<kalvex_modify_option_fn>(module, "modify_option");
    entry.send_data = Lookup<kalvex_send_data_fn>(module, "send_data");
    entry.recv_data = Lookup<kalvex_recv_data_fn>(module, "recv_data");
    entry.query_conn_types = Lookup<kalvex_query_conn_types_fn>(module, "query_conn_types");
    entry.query_open_ports = Lookup<kalvex_query_open_ports_fn>(module, "query_open_ports");
    entry.query_conn_options = Lookup<kalvex_query_conn_options_fn>(module, "query_conn_options");
    entry.query_option_range = Lookup<kalvex_query_option_range_fn>(module, "query_option_range");
  }
  // A missing entry point gives 0 but leaves the library loaded, so the caller still has to unload
  // it.
  return entry.open_port && entry.modify_option && entry.close_port && entry.send_data && entry.recv_data &&
                 entry.query_conn_types && entry.query_open_ports && entry.query_conn_options && entry.query_option_range
             ? 1
             : 0;
}

void ResetTransportTable() {
  std::lock_guard guard(TransportTableLock());
  for (std::uint32_t i = 0; i < kTransports; ++i) {
    // Unloading comes first, because clearing the entry loses the module handle. Entries in use
    // are not spared, and the built-in one is gone too until the next scan.
    UnloadTransport(i);
    State().entries[i] = TransportEntry{};
  }
}

// Drops the handle and every function pointer, which would otherwise point into unmapped code.
// Type, path and info words stay, so the entry can be loaded again.
void UnloadTransport(std::uint32_t index) {
  if (index >= kTransports) return;
  std::lock_guard guard(TransportTableLock());
  TransportEntry& entry = State().entries[index];
  if (entry.module == nullptr || entry.module == kBuiltinModule) return;
  platform::dynlib::FreeLibrary(Module(entry));
  entry.module = nullptr;
  entry.open_port = nullptr;
  entry.close_port = nullptr;
  entry.modify_option = nullptr;
  entry.send_data = nullptr;
  entry.recv_data = nullptr;
  entry.query_conn_types = nullptr;
  entry.query_open_ports = nullptr;
  entry.query_conn_options = nullptr;
  entry.query_option_range = nullptr;
  entry.plugin_dll_info = nullptr;
  entry.start_trace = nullptr;
  entry.stop_trace = nullptr;
}

}  // namespace kalvex

using namespace kalvex;

void KALVEX_SearchPluginDll(const char* directory) {
  // An empty name is ignored here, whereas ScanPlugins would take it as the current directory.
  if (directory == nullptr || directory[0] == '\0') return;
  ScanPlugins(directory, "*.dll");
}

int KALVEX_QueryConnTypes(char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 1;
  std::lock_guard guard(TransportTableLock());
  std::string list;
  for (const TransportEntry& entry : State().entries) {
    if (entry.conn_type[0] == '\0') continue;
    const std::size_t type = std::strlen(entry.conn_type);
    // Counts the type, its separator and the terminator. With size 8, a five-letter type makes 6
    // and fits; "COM" would then need 6 + 3 + 1 = 10, so the list ends there.
    if (list.size() + type + 1 >= static_cast<std::size_t>(size)) break;
    list += entry.conn_type;
    list += ';';
  }
  if (!list.empty()) list.pop_back();
  std::strcpy(buffer, list.c_str());
  return 1;
}

namespace {

// Finds the transport for `type`, loading its library for this call when it is not loaded.
template <typename Call>
int QueryTransport(const char* type, Call call) {
  if (type == nullptr) return 0;
  char upper[50] = {};
  char cut[50] = {};
  // At most 49 characters are copied into a zeroed array of 50, so the text is always terminated.
  std::strncpy(cut, type, 49);
  kalvex_str_to_upperlower(1, upper, cut);
  std::lock_guard guard(TransportTableLock());
  TransportEntry* entries = TransportTable();
  for (std::uint32_t i = 0; i < kTransports; ++i) {
    TransportEntry& entry = entries[i];
    // A partial type is enough: "CO" finds "COM". The first hit decides, and later entries are not
    // tried even if its call fails.
    if (entry.conn_type[0] == '\0' || std::strstr(entry.conn_type, upper) == nullptr) continue;
    const bool loadedHere = entry.module == nullptr;
    if (loadedHere) LoadTransport(i);
    int result = 0;
    // Tests the module, not LoadTransport's result: a library lacking some other entry point can
    // still answer this query. That is why the callers below check their own function pointer.
    if (entry.module != nullptr) result = call(entry, upper);
    // A library that was already loaded may be serving a session, so only one loaded by this call
    // is unloaded.
    if (loadedHere) UnloadTransport(i);
    if (result != 0) return 1;
    SetErrno(KALVEX_ERR_INVALID_PARAMETER);
    return 0;
  }
  return 0;
}

}  // namespace

int KALVEX_QueryOpenPorts(const char* type, char* buffer, int size) {
  // The transport gets the converted type text rather than the caller's. A missing function counts
  // as a failed call, which sets the error number.
  return QueryTransport(type, [&](TransportEntry& e, const char* t) {
    return e.query_open_ports != nullptr ? e.query_open_ports(t, buffer, size) : 0;
  });
}

int KALVEX_QueryConnOptions(const char* type, char* buffer, int size) {
  return QueryTransport(type, [&](TransportEntry& e, const char* t) {
    return e.query_conn_options != nullptr ? e.query_conn_options(t, buffer, size) : 0;
  });
}

int KALVEX_QueryOptionRange(const char* type, const char* option, char* buffer, int size) {
  return QueryTransport(type, [&](TransportEntry& e, const char* t) {
    return e.query_option_range != nullptr ? e.query_option_range(t, option, buffer, size) : 0;
  });
}
