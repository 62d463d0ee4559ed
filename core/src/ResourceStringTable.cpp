/*
 * Maps numbers to texts under a lock that readers share and a writer holds alone, and keeps one
 * process-wide table pointer in an atomic.
 */
#include "Mendrake/ResourceStringTable.h"

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace {
std::atomic<CResourceStringTable*> g_registeredTable{nullptr};
}

void CResourceStringTable::Set(int id, std::u16string text) {
  std::lock_guard lock(m_lock);
  m_entries[id] = std::move(text);
}

// Returns a copy, so a later Set cannot change it. An unknown id gives empty text; Contains tells
// that from a stored empty text.
std::u16string CResourceStringTable::Lookup(int id) const {
  std::shared_lock lock(m_lock);
  const auto found = m_entries.find(id);
  return found != m_entries.end() ? found->second : std::u16string();
}

bool CResourceStringTable::Contains(int id) const {
  std::shared_lock lock(m_lock);
  return m_entries.count(id) != 0;
}

std::size_t CResourceStringTable::Count() const {
  std::shared_lock lock(m_lock);
  return m_entries.size();
}

void CResourceStringTable::Register(CResourceStringTable* table) { g_registeredTable.store(table); }

CResourceStringTable* CResourceStringTable::Registered() { return g_registeredTable.load(); }
