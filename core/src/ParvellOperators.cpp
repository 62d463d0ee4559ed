/*
 * Names a mobile network from its MCC and MNC. The generic pair is answered first, then the
 * operator table is searched for the exact pair, and last a name is made from the country alone.
 * An empty text means that a code had the wrong length, there was no table, or the country was not
 * found.
 */
#include <string>

#include "Mendrake/Parvell.h"
#include "MendrakeLog.h"
#include "OperatorTable.h"

namespace {

constexpr char16_t kGenericCode[] = u"000";

// Tests the length alone, not whether the characters are digits.
bool HasValidLength(const CTString& code) { return code.GetLength() >= 1 && code.GetLength() <= 3; }

}  // namespace

CTString Parvell::GetNetworkOperatorName(CTString mcc, CTString mnc) {
  if (!HasValidLength(mcc)) {
    MENDRAKE_LOG_TRACE("Invalid MCC (%s) - Must be 1-3 digits", static_cast<const char*>(mcc));
    return CTString();
  }
  if (!HasValidLength(mnc)) {
    MENDRAKE_LOG_TRACE("Invalid MNC (%s) - Must be 1-3 digits", static_cast<const char*>(mnc));
    return CTString();
  }
  // Comes before the table is fetched, so the generic pair gets its name even when no table can be
  // loaded.
  if (IsProviderIDGeneric(mcc, mnc)) {
    return CTString(u"Generic");
  }
  const auto* table = operator_table::Get();
  if (table == nullptr) {
    return CTString();
  }
  if (const std::u16string* name = table->FindCarrierName(static_cast<std::u16string>(mcc),
                                                          static_cast<std::u16string>(mnc))) {
    return CTString(*name);
  }
  // The joined codes form a provider id, whose first three characters are looked up as the MCC:
  // "310" and "26" become "31026", and "310" is searched.
  CTString country = GetProviderCountryFromProviderId(mcc + mnc);
  if (country.IsEmpty()) {
    MENDRAKE_LOG_TRACE("Invalid MCC (%s) - could not find country name from MCC ", static_cast<const char*>(mcc));
    return CTString();
  }
  CTString result;
  // The MNC is only logged, so unlisted operators of one country share the same name.
  result.Format(u"Operator - %s", static_cast<const char16_t*>(country));
  MENDRAKE_LOG_TRACE("Operator Name: Country(%s) MNC(%s) retValue(%s)", static_cast<const char*>(country),
                     static_cast<const char*>(mnc), static_cast<const char*>(result));
  return result;
}

CTString Parvell::GetProviderCountryFromProviderId(CTString providerId) {
  if (providerId.IsEmpty()) {
    return CTString();
  }
  const auto* table = operator_table::Get();
  if (table == nullptr) {
    return CTString();
  }
  CTString mcc = providerId.SubStr(0, 3);
  const auto* country = table->FindCountry(static_cast<std::u16string>(mcc));
  CTString name = country != nullptr ? CTString(country->name) : CTString();
  MENDRAKE_LOG_TRACE("ProviderID(%s) MCC(%s) Country(%s)", static_cast<const char*>(providerId),
                     static_cast<const char*>(mcc), static_cast<const char*>(name));
  return name;
}

// This is the generic code twice, once for the MCC and once for the MNC, so it must change
// together with kGenericCode.
CTString Parvell::GetGenericProviderID() { return CTString(u"000000"); }

bool Parvell::IsProviderIDGeneric(CTString mcc, CTString mnc) { return mcc == kGenericCode && mnc == kGenericCode; }
