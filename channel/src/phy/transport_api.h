// The transport interface: the entry points a transport plug-in library exports under these
// names (extern "C"), and the built-in "COM" transport implements.
#pragma once

#include <cstdint>

extern "C" {
typedef int (*kalvex_open_port_fn)(const char* port, const char* options, int session);
typedef int (*kalvex_close_port_fn)(int session);
typedef int (*kalvex_modify_option_fn)(int session, const char* option);
typedef int (*kalvex_send_data_fn)(int session, const char* data, int length);
typedef int (*kalvex_recv_data_fn)(int session, char* buffer, int size);
typedef int (*kalvex_query_conn_types_fn)(char* buffer, int size);
typedef int (*kalvex_query_open_ports_fn)(const char* type, char* buffer, int size);
typedef int (*kalvex_query_conn_options_fn)(const char* type, char* buffer, int size);
typedef int (*kalvex_query_option_range_fn)(const char* type, const char* option, char* buffer, int size);
typedef int (*kalvex_plugin_dll_info_fn)(void* record);
typedef int (*kalvex_trace_fn)(int session);
}

// The information record a plug-in fills: the library reads the words at byte offsets 32 and 36.
constexpr std::uint32_t kPluginInfoRecordSize = 208;
constexpr std::uint32_t kPluginInfoVersionOffset = 32;
constexpr std::uint32_t kPluginInfoWordOffset = 36;
