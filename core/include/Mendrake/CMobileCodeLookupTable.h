// The table of mobile country codes and the operators of each, read once from the table file
// installed with the programs ("Data\MCC-MNC_LookupTable.xml" in the installation folder).
//
// A Country element enters the table only with an mcc attribute, a Name with text and a
// CarrierList that yields at least one carrier (mnc and name both present); later CarrierList
// elements of the same country are passed over. Codes compare as text.
#pragma once

#include <string>
#include <vector>

#include "Mendrake/CTString.h"
#include "Mendrake/CXMLFile.h"
#include "Mendrake/Mendrake_export.h"

namespace Korvo::Ostrand::Interfaces::Mendrake {

class MENDRAKE_EXPORT CMobileCodeLookupTable {
 public:
  struct Carrier {
    std::u16string mnc;
    std::u16string name;
  };
  struct Country {
    std::u16string mcc;
    std::u16string name;
    std::vector<Carrier> carriers;
  };

  static constexpr const char* kTableFile = "Data\\MCC-MNC_LookupTable.xml";

  explicit CMobileCodeLookupTable(CTString path);

  // Reads the file; false when it cannot be opened.
  bool CreateCountryListFromXMLFile();

  // The country of `mcc`, or null.
  const Country* FindCountry(std::u16string_view mcc) const;
  // The name of the first carrier of `mcc` with `mnc`, or null when there is none.
  const std::u16string* FindCarrierName(std::u16string_view mcc, std::u16string_view mnc) const;
  const std::vector<Country>& Countries() const { return m_countries; }

 private:
  // Appends the complete carriers of the carrier list to `carriers`.
  void GetCarrierListFromNodeAtIndex(const platform::xml::Node& carrierList, std::vector<Carrier>* carriers);

  CXMLFile m_file;
  std::vector<Country> m_countries;
};

}  // namespace Korvo::Ostrand::Interfaces::Mendrake
