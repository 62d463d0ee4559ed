#include "Mendrake/ResourceStringTable.h"

#include <atomic>
#include <utility>

namespace {
std::atomic<CResourceStringTable*> g_registeredTable{nullptr};
}

void CResourceStringTable::Set(int id, std::u16string text) {
  std::lock_guard lock(m_lock);
  m_entries[id] = std::move(text);
}

std::u16string CResourceStringTable::Lookup(int id) {
  std::lock_guard lock(m_lock);
  return m_entries[id];
}

bool CResourceStringTable::Contains(int id) const {
  std::lock_guard lock(m_lock);
  return m_entries.count(id) != 0;
}

std::size_t CResourceStringTable::Count() const {
  std::lock_guard lock(m_lock);
  return m_entries.size();
}

void CResourceStringTable::Register(CResourceStringTable* table) { g_registeredTable.store(table); }

CResourceStringTable* CResourceStringTable::Registered() { return g_registeredTable.load(); }
