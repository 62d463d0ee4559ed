// Stand-ins for the firmware core's three parts, for tests that drive the core without a modem
// or a download library: a device and its manager, an adapter with scripted answers, a
// database with a fixed list. ScopedFakeCore installs them for cores created in its scope and
// unloads the library at its end.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Varnholt/CVarnholt.h"

namespace firmware_test {

using namespace Korvo::Ostrand;
using namespace Korvo::Ostrand::Interfaces::Varnholt;
using BaseComponents::FirmwareDatabase::FLS_IMAGE;
namespace Mendrake = Korvo::Ostrand::Interfaces::Mendrake;

class FakeDevice final : public IMBNDevice {
 public:
  std::u16string firmware = u"KM7360_A.1234.56789 tag";
  std::u16string providerId = u"26201";
  std::u16string providerName = u"Telekom";
  std::u16string deviceId = u"359000000000001";
  std::u16string imsi = u"262011234567890";
  std::u16string model = u"KM7360";
  std::atomic<bool> connected{false};
  std::atomic<bool> rebootSucceeds{true};
  std::atomic<int> reboots{0};

  const char16_t* GetFirmwareInfo() override { return firmware.c_str(); }
  const char16_t* GetProviderID() override { return providerId.c_str(); }
  const char16_t* GetProviderName() override { return providerName.c_str(); }
  const char16_t* GetDeviceID() override { return deviceId.c_str(); }
  const char16_t* GetIMSI() override { return imsi.c_str(); }
  const char16_t* GetManufacturer() override { return u"Korvo"; }
  const char16_t* GetModel() override { return model.c_str(); }
  bool IsConnected() override { return connected; }
  bool IsSIMLocked() override { return false; }
  bool Reboot() override {
    ++reboots;
    return rebootSucceeds;
  }
  bool StartTrace(CTraceWriter*) override { return false; }
  bool StopTrace() override { return false; }
};

class FakeDeviceManager final : public IMBNDeviceManager {
 public:
  void RegisterObserver(Mendrake::IObserver* observer) override;
  void UnRegisterObserver(Mendrake::IObserver* observer) override;
  void NotifyObservers() override {}
  void ReleaseInstance() override { released = true; }
  IMBNDevice* GetDevice() override;
  void ReleaseDevice() override;
  void GetActiveDevices(std::vector<const char16_t*>&) override {}
  IMBNDevice* RefreshDevice(const std::u16string&) override { return GetDevice(); }

  // Tells the observers, as the device library does from its event threads.
  void Fire(int event);
  void SetDevice(FakeDevice* device);
  int UseCount();

  bool released = false;

 private:
  std::mutex m_lock;
  FakeDevice* m_device = nullptr;
  int m_useCount = 0;
  std::vector<IMBNDeviceObserver*> m_observers;
};

// Version texts "<model>_A.<4>.<5> <tag>"; the comparison answer and the download are scripted.
class FakeAdapter final : public IWexbrandAdapter {
 public:
  void Release() override { released = true; }
  BaseComponents::WexbrandAdapter::IFirmwareProperties* CreateFirmwareProperties(const char* versionText,
                                                                                 CTString tag) override;
  BaseComponents::WexbrandAdapter::IFirmwareProperties* GetFirmwareProperties(CTString imageFile) override;
  CTString GetFirmwareVersionText(CTString imageFile) override;
  int CompareWithFirmwareFile(const char* versionText, CTString imageFile) override;
  int CompareFirmwareFiles(CTString, CTString) override { return compareAnswer; }
  bool DownloadFirmware(CTString imageFile) override;
  int CompareVersionTexts(CTString left, CTString right) override { return left.Compare(right); }

  std::atomic<int> compareAnswer{0};
  std::atomic<bool> downloadSucceeds{true};
  std::atomic<int> downloads{0};
  // The image file's version text, for GetFirmwareVersionText and GetFirmwareProperties.
  std::string imageVersionText = "KM7360_A.1234.56790 tag";
  bool released = false;
  // Runs inside DownloadFirmware, as the download sequence's own steps would (reboot, progress).
  std::function<void()> duringDownload;
};

class FakeDatabase final : public IFirmwareDatabase {
 public:
  void Release() override { released = true; }
  bool GetInstalledFirmwareFiles(std::deque<FLS_IMAGE_LOCATION>* list) override;
  bool GetFirmwareFilesForDevice(CTString model, CTString plmn, std::deque<FLS_IMAGE_LOCATION>* list) override;
  int AddFirmwareFile(CTString) override { return addResult; }
  bool RemoveFirmwareFile(FLS_IMAGE_LOCATION) override { return removeSucceeds; }
  bool HasFirmware(CTString, CTString) override { return false; }

  // Rows as the table would hold them; the database owns them.
  void AddImage(const char16_t* mcc, const char16_t* mnc, const char16_t* version, const char16_t* location);

  int addResult = 0;
  bool removeSucceeds = true;
  bool released = false;

 private:
  std::vector<std::unique_ptr<FLS_IMAGE>> m_images;
  std::vector<CTString> m_locations;
};

class ScopedFakeCore {
 public:
  ScopedFakeCore();
  ~ScopedFakeCore();
  ScopedFakeCore(const ScopedFakeCore&) = delete;
  ScopedFakeCore& operator=(const ScopedFakeCore&) = delete;

  FakeDevice device;
  FakeDeviceManager manager;
  FakeAdapter adapter;
  FakeDatabase database;
  std::vector<int> sleeps;

 private:
  CoreParts m_previous;
};

}  // namespace firmware_test
