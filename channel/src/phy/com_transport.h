// The built-in "COM" transport: the serial port of a session through its physical layer.
#pragma once

namespace kalvex::com_transport {
int open_port(const char* port, const char* options, int session);
int close_port(int session);
int modify_option(int session, const char* option);
int send_data(int session, const char* data, int length);
int recv_data(int session, char* buffer, int size);
int query_conn_types(char* buffer, int size);
int query_open_ports(const char* type, char* buffer, int size);
int query_conn_options(const char* type, char* buffer, int size);
int query_option_range(const char* type, const char* option, char* buffer, int size);
}  // namespace kalvex::com_transport
