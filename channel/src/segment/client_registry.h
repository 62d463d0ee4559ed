// Which process holds which client bit, kept beside the section in a small named mapping, so a
// process that died without unloading the library is noticed and its bit given out again.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace kalvex {

class ClientRegistry {
 public:
  ClientRegistry() = default;
  ClientRegistry(const ClientRegistry&) = delete;
  ClientRegistry& operator=(const ClientRegistry&) = delete;
  ~ClientRegistry() { Close(); }

  bool Open();  // creates or opens the mapping
  void Close();
  bool IsOpen() const { return entries_ != nullptr; }

  // The bits of `clients` whose recorded process no longer runs (ended, or ended and not yet
  // reaped). A bit without a record (set by something other than a client) counts as alive.
  std::uint32_t DeadClients(std::uint32_t clients) const;
  void Record(std::uint32_t bit);  // this process holds `bit`
  void Forget(std::uint32_t bit);

 private:
  struct Entry {
    std::int32_t pid;
    std::uint32_t reserved;
    std::uint64_t startTime;  // distinguishes a reused process id
  };
  static int IndexOf(std::uint32_t bit);

  HANDLE mapping_ = nullptr;
  Entry* entries_ = nullptr;
};

}  // namespace kalvex
