#include "segment/client_registry.h"

#include <unistd.h>

#include <bit>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/ipc/named_objects.h"
#include "platform/kernel_object.h"

namespace kalvex {
namespace {

constexpr const char* kRegistryName = "KALVEX_clients";
constexpr int kClientBits = 32;
constexpr int kStartTimeField = 22;  // of /proc/<pid>/stat

}  // namespace

std::uint64_t ProcessStartTime(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return 0;
  const std::size_t afterName = text.rfind(')');  // the command name may hold blanks
  if (afterName == std::string::npos) return 0;
  std::istringstream fields(text.substr(afterName + 1));
  std::string field;
  for (int index = 3; index <= kStartTimeField; ++index) {
    if (!(fields >> field)) return 0;
  }
  return std::stoull(field);
}

int ClientRegistry::IndexOf(std::uint32_t bit) { return std::countr_zero(bit); }

bool ClientRegistry::Open() {
  if (entries_ != nullptr) return true;
  mapping_ = platform::ipc::CreateFileMapping(sizeof(Entry) * kClientBits, kRegistryName);
  if (mapping_ == nullptr) return false;
  entries_ = static_cast<Entry*>(platform::ipc::MapViewOfFile(mapping_));
  if (entries_ == nullptr) {
    platform::CloseHandle(mapping_);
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
    if (ProcessStartTime(entries_[index].pid) != entries_[index].startTime) dead |= bit;
  }
  return dead;
}

void ClientRegistry::Record(std::uint32_t bit) {
  Entry& entry = entries_[IndexOf(bit)];
  entry.pid = getpid();
  entry.startTime = ProcessStartTime(getpid());
}

void ClientRegistry::Forget(std::uint32_t bit) { entries_[IndexOf(bit)] = {}; }

}  // namespace kalvex
