// The parts of one version text, handed to the core and the database, which delete it.
#pragma once

#include "Varnholt/IWexbrandAdapter.h"

namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter {

class CFirmwareProperties : public IFirmwareProperties {
 public:
  CFirmwareProperties(CTString model, CTString major, CTString minor, CTString tag)
      : m_Model(model), m_Major(major), m_Minor(minor), m_Tag(tag) {}

  CTString GetModel() const override { return m_Model; }
  CTString GetMajorVersion() const override { return m_Major; }
  CTString GetMinorVersion() const override { return m_Minor; }
  CTString GetVersionTag() const override { return m_Tag; }

 private:
  CTString m_Model;
  CTString m_Major;
  CTString m_Minor;
  CTString m_Tag;
};

}  // namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter
