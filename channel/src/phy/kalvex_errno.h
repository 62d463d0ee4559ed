// The library's error number: one per process, kept until the next failure sets another.
#pragma once

namespace kalvex {
// Each value is an index into the text table behind KALVEX_err_string, so renumbering one means
// moving its text. 0 is a real error here, not success.
constexpr int KALVEX_ERR_INVALID_SESSION = 0;
constexpr int KALVEX_ERR_NO_FREE_CHANNEL = 1;
constexpr int KALVEX_ERR_INVALID_CHANNEL_ID = 2;
constexpr int KALVEX_ERR_INVALID_CHANNEL = 3;
constexpr int KALVEX_ERR_NO_AT_PREFIX = 4;
constexpr int KALVEX_ERR_EXPLICIT_CHANNEL = 5;
constexpr int KALVEX_ERR_EXPLICIT_AT = 6;
constexpr int KALVEX_ERR_INVALID_RX_BUFFER = 7;
constexpr int KALVEX_ERR_SESSION_GONE = 8;
constexpr int KALVEX_ERR_TIMEOUT = 9;
constexpr int KALVEX_ERR_INVALID_TIMEOUT = 10;
// 11 has a text in the table ("Invalid COM port") but no constant here.
constexpr int KALVEX_ERR_MAX_SESSIONS = 12;
constexpr int KALVEX_ERR_ALREADY_CONNECTED = 13;
constexpr int KALVEX_ERR_INVALID_PARAMETER = 14;
constexpr int KALVEX_ERR_BUFFER_FULL = 15;
// 16 is likewise a text without a constant.
constexpr int KALVEX_ERR_INVALID_SOCKET = 17;
constexpr int KALVEX_ERR_SOCKET_CONNECT = 18;

void SetErrno(int number);
}  // namespace kalvex

int KALVEX_errno();
const char* KALVEX_err_string(int number);
