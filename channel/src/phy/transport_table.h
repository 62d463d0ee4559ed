// The process's table of transports: the built-in "COM" transport and the plug-in libraries
// registered by scans, sorted so that the longest connection type is found first.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include "phy/transport_api.h"

namespace kalvex {

constexpr std::uint32_t kTransports = 10;
constexpr std::uint32_t kConnTypeSize = 30;
constexpr std::uint32_t kDllPathSize = 262;

struct TransportEntry {
  std::uint32_t valid = 0;
  std::uint32_t info_version = 0;
  std::uint32_t info_word = 0;
  char conn_type[kConnTypeSize] = {};
  char dll_path[kDllPathSize] = {};
  void* module = nullptr;  // the loaded library; kBuiltinModule for "COM"; null: not loaded
  kalvex_open_port_fn open_port = nullptr;
  kalvex_close_port_fn close_port = nullptr;
  kalvex_modify_option_fn modify_option = nullptr;
  kalvex_send_data_fn send_data = nullptr;
  kalvex_recv_data_fn recv_data = nullptr;
  kalvex_query_conn_types_fn query_conn_types = nullptr;
  kalvex_query_open_ports_fn query_open_ports = nullptr;
  kalvex_query_conn_options_fn query_conn_options = nullptr;
  kalvex_query_option_range_fn query_option_range = nullptr;
  kalvex_plugin_dll_info_fn plugin_dll_info = nullptr;
  kalvex_trace_fn start_trace = nullptr;
  kalvex_trace_fn stop_trace = nullptr;
};

void* const kBuiltinModule = reinterpret_cast<void*>(1);

// Guards the table against a scan while a session or query uses it.
std::recursive_mutex& TransportTableLock();
TransportEntry* TransportTable();

// Registers the libraries in `directory` whose file names match `pattern` ("*.dll" stands for
// "lib*.so"). Entries that sessions of this process use keep their place.
void ScanPlugins(const char* directory, const char* pattern);
// 1 when the entry's library is loaded and offers the nine transport entry points.
int LoadTransport(std::uint32_t index);
void UnloadTransport(std::uint32_t index);
// Unloads every plug-in and empties the table (the library leaves the process).
void ResetTransportTable();

// For tests: runs between a plug-in's trust check and its load, where another file swapped in
// under its path must not be what is loaded. An empty hook removes it.
void SetBetweenPluginCheckAndLoad(std::function<void()> hook);

}  // namespace kalvex

void KALVEX_SearchPluginDll(const char* directory);
int KALVEX_QueryConnTypes(char* buffer, int size);
int KALVEX_QueryOpenPorts(const char* type, char* buffer, int size);
int KALVEX_QueryConnOptions(const char* type, char* buffer, int size);
int KALVEX_QueryOptionRange(const char* type, const char* option, char* buffer, int size);
