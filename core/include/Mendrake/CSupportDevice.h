// One supported device of the configuration: the child element's name, its FriendlyName and
// COMPortName attributes and the texts of its ControlPort and DataPort children.
#pragma once

#include "Mendrake/CTString.h"
#include "Mendrake/Mendrake_export.h"

class MENDRAKE_EXPORT CSupportDevice {
 public:
  CSupportDevice() = default;
  CSupportDevice(CTString name, CTString friendlyName, CTString comPortName, CTString controlPort, CTString dataPort)
      : m_name(name),
        m_friendlyName(friendlyName),
        m_comPortName(comPortName),
        m_controlPort(controlPort),
        m_dataPort(dataPort) {}
  virtual ~CSupportDevice() = default;
  CSupportDevice(const CSupportDevice&) = default;
  CSupportDevice& operator=(const CSupportDevice&) = default;

  const CTString& GetName() const { return m_name; }
  const CTString& GetFriendlyName() const { return m_friendlyName; }
  const CTString& GetCOMPortName() const { return m_comPortName; }
  const CTString& GetControlPort() const { return m_controlPort; }
  const CTString& GetDataPort() const { return m_dataPort; }

 private:
  CTString m_name;
  CTString m_friendlyName;
  CTString m_comPortName;
  CTString m_controlPort;
  CTString m_dataPort;
};
