/*
 * Hands out 32-bit indices for shared objects through one mutex-guarded map. FindLocal returns an
 * extra share and RemoveLocal moves the map's own share out, so an object is destroyed when its
 * last holder lets go, which may be later than its removal.
 */
#include "zul/local_objects.h"
#include "util/process_lifetime.h"

#include <mutex>
#include <unordered_map>

namespace kalvex::zul {
namespace {

struct Table {
  std::mutex lock;
  std::unordered_map<std::uint32_t, std::shared_ptr<LocalObject>> entries;
  std::uint32_t last = 0;
};

Table& TheTable() {
  static Table* table = kalvex::KeptForProcess(new Table);  // outlives every static destructor that may still close objects
  return *table;
}

}  // namespace

std::uint32_t AddLocal(std::shared_ptr<LocalObject> object) {
  Table& table = TheTable();
  std::lock_guard guard(table.lock);
  // The counter can wrap, so 0 and indices still in use are skipped: after 0xFFFFFFFF it tries 0,
  // then 1.
  do {
    ++table.last;
  } while (table.last == 0 || table.entries.contains(table.last));
  table.entries.emplace(table.last, std::move(object));
  return table.last;
}

std::shared_ptr<LocalObject> FindLocal(std::uint32_t index) {
  if (index == 0) return nullptr;
  Table& table = TheTable();
  std::lock_guard guard(table.lock);
  const auto found = table.entries.find(index);
  return found == table.entries.end() ? nullptr : found->second;
}

std::shared_ptr<LocalObject> RemoveLocal(std::uint32_t index) {
  if (index == 0) return nullptr;
  Table& table = TheTable();
  std::lock_guard guard(table.lock);
  const auto found = table.entries.find(index);
  if (found == table.entries.end()) return nullptr;
  // The caller receives the map's share, so a destructor it triggers runs after the table lock is
  // released.
  std::shared_ptr<LocalObject> object = std::move(found->second);
  table.entries.erase(found);
  return object;
}

}  // namespace kalvex::zul
