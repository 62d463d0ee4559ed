/*
 * Builds the record of one firmware image and compares it with others. Equality rests on model,
 * MCC, MNC and version, the same four fields FLSImageLess orders by; tag, operator name and hidden
 * state play no part.
 */
#include "Varnholt/FlsImage.h"

#include <utility>

#include "Mendrake/Parvell.h"

namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase {

// The generic flag is worked out from the members, because the parameters have been moved from by
// then.
FLS_IMAGE::FLS_IMAGE(CTString mcc, CTString mnc, CTString model, CTString version, CTString versionTag,
                     CTString operatorName)
    : m_MCC(std::move(mcc)),
      m_MNC(std::move(mnc)),
      m_Model(std::move(model)),
      m_Version(std::move(version)),
      m_VersionTag(std::move(versionTag)),
      m_OperatorName(std::move(operatorName)),
      m_bHidden(false),
      m_bGeneric(Parvell::IsProviderIDGeneric(m_MCC, m_MNC)) {}

bool FLS_IMAGE::operator==(const FLS_IMAGE& other) const {
  return m_Model == other.m_Model && m_MCC == other.m_MCC && m_MNC == other.m_MNC && m_Version == other.m_Version;
}

bool FLS_IMAGE::IsSiblingOf(FLS_IMAGE other) const {
  return m_Model == other.m_Model && m_Version == other.m_Version && m_OperatorName == other.m_OperatorName &&
         !(m_MNC == other.m_MNC);
}

}  // namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase
