// One modem: its identity, home provider and SIM data, read from its platform interface.
#pragma once

#include <memory>
#include <string>

#include "MbnDevice/IMBNDevice.h"
#include "platform/mbn/api/objects.h"

namespace Korvo::Ostrand {

class CMBNDevice : public IMBNDevice {
 public:
  explicit CMBNDevice(std::u16string interfaceId) : m_interfaceId(std::move(interfaceId)) {}

  const char16_t* GetFirmwareInfo() override;
  const char16_t* GetProviderID() override;
  const char16_t* GetProviderName() override;
  const char16_t* GetDeviceID() override;
  const char16_t* GetIMSI() override;
  const char16_t* GetManufacturer() override;
  const char16_t* GetModel() override;
  bool IsConnected() override;
  bool IsSIMLocked() override;
  bool Reboot() override;
  bool StartTrace(CTraceWriter* writer) override;
  bool StopTrace() override;

  // Reads the device's data from the platform; 0 makes the device fresh.
  HRESULT Populate(const std::shared_ptr<mbn::IMbnInterface>& mbnInterface);
  // Takes over every member of `other` but the use count (a refresh in place).
  void TakeOver(const CMBNDevice& other);

  // The interface id, or the empty text while stale.
  const std::u16string& CurrentInterfaceId() const;
  const std::u16string& InterfaceId() const { return m_interfaceId; }
  // The home provider's name as the platform gave it (GetProviderName may stand in a text).
  const std::u16string& ProviderNameAsRead() const { return m_ProviderInformation.providerName; }
  bool IsStale() const { return m_stale; }
  void MarkStale() { m_stale = true; }
  int m_useCount = 0;

 private:
  HRESULT GetIMSIFromDevice(const std::shared_ptr<mbn::IMbnInterface>& mbnInterface);

  std::u16string m_IMSI;
  std::u16string m_interfaceId;
  bool m_stale = true;
  bool m_SIMLocked = false;
  bool m_providerKnown = false;
  mbn::MBN_INTERFACE_CAPS m_capabilities;
  mbn::MBN_PROVIDER m_ProviderInformation;
  std::u16string m_providerNameText;  // what GetProviderName hands out
};

}  // namespace Korvo::Ostrand
