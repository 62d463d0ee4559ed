// The built-in "COM" transport: the serial port of a session through its physical layer.
#pragma once

#include <cstdint>

namespace kalvex::com_transport {
int open_port(const char* port, const char* options, int session);
int close_port(int session);
int modify_option(int session, const char* option);
int send_data(int session, const char* data, int length);
// send_data in two halves, for a sender that must not wait on the line: start_send purges and
// writes what the port takes at once; finish_send waits for the rest (1 all `length` bytes
// written, 0 not). Nothing else may be written to the session's port in between.
enum StartSendResult : int { kStartSendFailed = 0, kStartSendDone = 1, kStartSendPending = 2 };
int start_send(int session, const char* data, int length);
int finish_send(int session, int length);
int recv_data(int session, char* buffer, int size);
// recv_data waiting at most `milliseconds` for text (and for a write that holds the port): the
// bytes read, 0 when none came in time, kReceiveEnded when the wait ended without text
// (released, the port failed or is closing).
constexpr int kReceiveEnded = -1;
int recv_data_within(int session, char* buffer, int size, std::uint32_t milliseconds);
// Ends the comm-event wait of whoever is receiving on the session now (it returns no text).
void release_receivers(int session);
int query_conn_types(char* buffer, int size);
int query_open_ports(const char* type, char* buffer, int size);
int query_conn_options(const char* type, char* buffer, int size);
int query_option_range(const char* type, const char* option, char* buffer, int size);
}  // namespace kalvex::com_transport
