// The resource-string table: id -> text, filled by the configuration store when it loads its
// resource-string file, and the one process-wide slot where the loaded table is registered.
#pragma once

#include <cstddef>
#include <map>
#include <shared_mutex>
#include <string>

#include "Mendrake/Mendrake_export.h"

class MENDRAKE_EXPORT CResourceStringTable {
 public:
  CResourceStringTable() = default;
  CResourceStringTable(const CResourceStringTable&) = delete;
  CResourceStringTable& operator=(const CResourceStringTable&) = delete;

  void Set(int id, std::u16string text);
  // The entry's text, or empty for a missing id. A lookup never changes the table, so any
  // number of threads may look up while nobody sets.
  std::u16string Lookup(int id) const;
  bool Contains(int id) const;
  std::size_t Count() const;

  // The table of the loaded configuration, or null while none is loaded. The registrant keeps
  // the table alive until it registers null again.
  static void Register(CResourceStringTable* table);
  static CResourceStringTable* Registered();

 private:
  mutable std::shared_mutex m_lock;
  std::map<int, std::u16string> m_entries;
};
