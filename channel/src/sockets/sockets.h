// The socket calls of a dedicated channel.
#pragma once

#include <cstdint>

int KALVEX_SocketCreate(std::uint32_t handle, const char* name, int maxConnections);
int KALVEX_SocketConnect(std::uint32_t handle, const char* peer);
int KALVEX_SocketDisconnect(std::uint32_t handle);
int KALVEX_SocketClose(std::uint32_t handle);
