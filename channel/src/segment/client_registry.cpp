/*
 * Keeps a table of 32 process id and start time pairs in a named mapping, where a client bit's
 * position is the index of its entry. Open must have succeeded before the table is read or
 * written, because the other methods follow the pointer unchecked. Nothing here takes a lock, so
 * callers must serialize their access.
 */
#include "segment/client_registry.h"

#include <unistd.h>

#include <bit>

#include "platform/ipc/named_objects.h"
#include "platform/kernel_object.h"
#include "platform/process/liveness.h"

namespace kalvex {
namespace {

constexpr const char* kRegistryName = "KALVEX_clients";
constexpr int kClientBits = 32;

}  // namespace

// Bit 0x8 gives index 3; a zero bit would give 32, one past the last entry.
int ClientRegistry::IndexOf(std::uint32_t bit) { return std::countr_zero(bit); }

bool ClientRegistry::Open() {
  if (entries_ != nullptr) return true;
  mapping_ = platform::ipc::CreateFileMapping(sizeof(Entry) * kClientBits, kRegistryName);
  if (mapping_ == nullptr) return false;
  entries_ = static_cast<Entry*>(platform::ipc::MapViewOfFile(mapping_));
  if (entries_ == nullptr) {
    platform::CloseHandle(mapping_);
    // With both members null again, a later Open starts afresh.
    mapping_ = nullptr;
    return false;
  }
  return true;
}

void ClientRegistry::Close() {
  if (entries_ != nullptr) platform::ipc::UnmapViewOfFile(entries_);
  if (mapping_ != nullptr) platform::CloseHandle(mapping_);
  entries_ = nullptr;
  mapping_ = nullptr;
}

std::uint32_t ClientRegistry::DeadClients(std::uint32_t clients) const {
  std::uint32_t dead = 0;
  for (int index = 0; index < kClientBits; ++index) {
    const std::uint32_t bit = 1u << index;
    if ((clients & bit) == 0 || entries_[index].pid == 0) continue;
    // A killed holder that its parent has not reaped yet is dead too: it will never close.
    if (!platform::process::IsProcessAlive(entries_[index].pid, entries_[index].startTime)) dead |= bit;
  }
  return dead;
}

void ClientRegistry::Record(std::uint32_t bit) {
  Entry& entry = entries_[IndexOf(bit)];
  entry.pid = getpid();
  entry.startTime = platform::process::ProcessStartTime(getpid());
}

void ClientRegistry::Forget(std::uint32_t bit) { entries_[IndexOf(bit)] = {}; }

}  // namespace kalvex
