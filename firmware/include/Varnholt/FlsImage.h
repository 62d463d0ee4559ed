// One row of the firmware table and the list element the table hands out. Shared by the
// database, the core's lists and removal, and the exported record built from a location.
#pragma once

#include "Mendrake/CTString.h"

namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase {

// One image file listed for one operator network.
struct FLS_IMAGE {
  FLS_IMAGE(CTString mcc, CTString mnc, CTString model, CTString version, CTString versionTag,
            CTString operatorName);

  CTString GetMCC() const { return m_MCC; }
  CTString GetMNC() const { return m_MNC; }
  CTString GetModel() const { return m_Model; }
  CTString GetVersion() const { return m_Version; }
  CTString GetVersionTag() const { return m_VersionTag; }
  CTString GetOperatorName() const { return m_OperatorName; }

  // Model, MCC, MNC and version are equal; tag and operator name take no part.
  bool operator==(const FLS_IMAGE& other) const;

  // The same image listed for another network of the same operator: model, version and
  // operator name equal, MNC different.
  bool IsSiblingOf(FLS_IMAGE other) const;

  CTString m_MCC;
  CTString m_MNC;
  CTString m_Model;
  CTString m_Version;
  CTString m_VersionTag;
  CTString m_OperatorName;
  bool m_bHidden;   // pre-installed and hidden by an equal user-installed image
  bool m_bGeneric;  // listed for the generic provider id
};

// An image and the full path of its file. The image belongs to the table and lives while the
// table holds it.
struct FLS_IMAGE_LOCATION {
  FLS_IMAGE* m_pImage = nullptr;
  CTString m_Location;
};

}  // namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase
