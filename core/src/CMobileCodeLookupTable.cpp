/*
 * Loads a country and carrier list from an XML file and answers lookups by mcc and mnc.
 * CreateCountryListFromXMLFile() must succeed before FindCountry() or FindCarrierName() can find
 * an entry; both return pointers into m_countries, which a later load makes stale. The
 * operator_table functions keep one shared table, loaded on first use, with g_tableLock guarding
 * its creation and deletion.
 */
#include "Mendrake/CMobileCodeLookupTable.h"

#include <mutex>
#include <utility>

#include "Mendrake/CElementTree.h"
#include "Mendrake/Parvell.h"
#include "MendrakeLog.h"
#include "OperatorTable.h"

namespace Korvo::Ostrand::Interfaces::Mendrake {

using platform::xml::Node;

CMobileCodeLookupTable::CMobileCodeLookupTable(CTString path) : m_file(std::move(path)) {}

bool CMobileCodeLookupTable::CreateCountryListFromXMLFile() {
  Node root;
  if (FAILED(m_file.GetRootNode(&root))) {
    return false;
  }
  // Cleared after the file has been read, so a failed load keeps the earlier list.
  m_countries.clear();
  CElementTree countries(root);
  std::u16string name;
  Node element;
  while (countries.Next(&name, &element)) {
    if (name != u"Country") {
      continue;
    }
    Country country;
    if (element.GetAttribute(u"mcc", &country.mcc) != S_OK) {
      continue;
    }
    bool named = false;
    CElementTree parts(element);
    std::u16string partName;
    Node part;
    while (parts.Next(&partName, &part)) {
      // The first Name with text wins: an empty one leaves named false, so a later Name can still
      // fill it. Likewise a second CarrierList is read when the first yielded no carrier.
      if (partName == u"Name" && !named) {
        country.name = part.Text();
        named = !country.name.empty();
      } else if (partName == u"CarrierList" && country.carriers.empty()) {
        GetCarrierListFromNodeAtIndex(part, &country.carriers);
      }
    }
    if (named && !country.carriers.empty()) {
      m_countries.push_back(std::move(country));
    }
  }
  return true;
}

void CMobileCodeLookupTable::GetCarrierListFromNodeAtIndex(const Node& carrierList, std::vector<Carrier>* carriers) {
  if (carriers == nullptr) {
    MENDRAKE_LOG_ERROR("pCarrierInfoVector is NULL!");
    return;
  }
  CElementTree entries(carrierList);
  std::u16string name;
  Node entry;
  while (entries.Next(&name, &entry)) {
    Carrier carrier;
    if (name == u"Carrier" && entry.GetAttribute(u"mnc", &carrier.mnc) == S_OK &&
        entry.GetAttribute(u"name", &carrier.name) == S_OK) {
      carriers->push_back(std::move(carrier));
    }
  }
}

// Codes are compared as text, so "01" and "1" differ. With duplicate mcc values the first entry in
// file order wins.
const CMobileCodeLookupTable::Country* CMobileCodeLookupTable::FindCountry(std::u16string_view mcc) const {
  for (const Country& country : m_countries) {
    if (country.mcc == mcc) {
      return &country;
    }
  }
  return nullptr;
}

const std::u16string* CMobileCodeLookupTable::FindCarrierName(std::u16string_view mcc, std::u16string_view mnc) const {
  const Country* country = FindCountry(mcc);
  if (country == nullptr) {
    return nullptr;
  }
  for (const Carrier& carrier : country->carriers) {
    if (carrier.mnc == mnc) {
      return &carrier.name;
    }
  }
  return nullptr;
}

}  // namespace Korvo::Ostrand::Interfaces::Mendrake

namespace operator_table {
namespace {

using Korvo::Ostrand::Interfaces::Mendrake::CMobileCodeLookupTable;

std::mutex g_tableLock;
CMobileCodeLookupTable* g_table = nullptr;

}  // namespace

const CMobileCodeLookupTable* Get() {
  std::lock_guard held(g_tableLock);
  if (g_table != nullptr) {
    return g_table;
  }
  const CTString folder = Parvell::GetInstallationDir();
  if (folder.IsEmpty()) {
    return nullptr;
  }
  auto* table = new CMobileCodeLookupTable(folder + CMobileCodeLookupTable::kTableFile);
  if (!table->CreateCountryListFromXMLFile()) {
    delete table;
    return nullptr;
  }
  // Published after a successful load, so a failure leaves g_table null and the next Get() tries
  // again.
  g_table = table;
  return g_table;
}

// Pointers returned by Get() are no longer valid after this; the next Get() loads the file anew.
void Delete() {
  std::lock_guard held(g_tableLock);
  delete g_table;
  g_table = nullptr;
}

}  // namespace operator_table
