/*
 * Scripted behaviour behind the core's device manager, adapter and database interfaces, plus the
 * scope object that plugs it in. ScopedFakeCore gives the core factory functions that return
 * pointers to its own members, so a value a test sets on a member shows in the core's next call to
 * it. The device manager guards its device, use count and observer list with one mutex. Database
 * rows point at images the database keeps, so they hold only while it lives.
 */
#include "fake_core_parts.h"

#include <algorithm>

#include "Mendrake/Parvell.h"
#include "download/CFirmwareProperties.h"

namespace firmware_test {
namespace {

// "<model>.<4>.<5>[ <tag>]"; null when the dots are missing.
BaseComponents::WexbrandAdapter::IFirmwareProperties* Parse(const std::string& text, CTString tag) {
  // From the first dot on, the text needs 11 characters: dot, four, dot, five.
  // "KM7360_A.1234.56790 tag" has its dots at 8 and 13 and gives "KM7360_A", "1234" and "56790".
  // Whatever follows is ignored, as the tag comes from the parameter.
  const std::size_t first = text.find('.');
  if (first == std::string::npos || text.size() < first + 11 || text[first + 5] != '.') {
    return nullptr;
  }
  return new BaseComponents::WexbrandAdapter::CFirmwareProperties(
      CTString(text.substr(0, first)), CTString(text.substr(first + 1, 4)), CTString(text.substr(first + 6, 5)), tag);
}

}  // namespace

void FakeDeviceManager::RegisterObserver(Mendrake::IObserver* observer) {
  std::lock_guard held(m_lock);
  m_observers.push_back(dynamic_cast<IMBNDeviceObserver*>(observer));
}

void FakeDeviceManager::UnRegisterObserver(Mendrake::IObserver* observer) {
  std::lock_guard held(m_lock);
  m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), dynamic_cast<IMBNDeviceObserver*>(observer)),
                    m_observers.end());
}

IMBNDevice* FakeDeviceManager::GetDevice() {
  std::lock_guard held(m_lock);
  // A null device is not counted, so a caller that got null has no use to release.
  if (m_device != nullptr) {
    ++m_useCount;
  }
  return m_device;
}

void FakeDeviceManager::ReleaseDevice() {
  std::lock_guard held(m_lock);
  if (m_useCount > 0) {
    --m_useCount;
  }
}

// Calls the observers from a copy with the lock released: std::mutex is not recursive, so an
// observer that calls GetDevice or UnRegisterObserver from its event would otherwise deadlock.
void FakeDeviceManager::Fire(int event) {
  std::vector<IMBNDeviceObserver*> observers;
  {
    std::lock_guard held(m_lock);
    observers = m_observers;
  }
  for (IMBNDeviceObserver* observer : observers) {
    observer->OnDeviceEvent(event);
  }
}

void FakeDeviceManager::SetDevice(FakeDevice* device) {
  std::lock_guard held(m_lock);
  m_device = device;
}

int FakeDeviceManager::UseCount() {
  std::lock_guard held(m_lock);
  return m_useCount;
}

BaseComponents::WexbrandAdapter::IFirmwareProperties* FakeAdapter::CreateFirmwareProperties(const char* versionText,
                                                                                            CTString tag) {
  return versionText != nullptr ? Parse(versionText, tag) : nullptr;
}

BaseComponents::WexbrandAdapter::IFirmwareProperties* FakeAdapter::GetFirmwareProperties(CTString) {
  return Parse(imageVersionText, CTString(u"tag"));
}

CTString FakeAdapter::GetFirmwareVersionText(CTString) {
  // Without a blank, find gives npos and substr returns the whole text.
  const std::size_t blank = imageVersionText.find(' ');
  return CTString(imageVersionText.substr(0, blank));
}

int FakeAdapter::CompareWithFirmwareFile(const char*, CTString) { return compareAnswer; }

bool FakeAdapter::DownloadFirmware(CTString) {
  // Counted before the hook and answered after it, so duringDownload sees this download in the
  // count and can still change the result.
  ++downloads;
  if (duringDownload) {
    duringDownload();
  }
  return downloadSucceeds;
}

bool FakeDatabase::GetInstalledFirmwareFiles(std::deque<FLS_IMAGE_LOCATION>* list) {
  if (list == nullptr) {
    return false;
  }
  for (std::size_t i = 0; i < m_images.size(); ++i) {
    list->push_back(FLS_IMAGE_LOCATION{m_images[i].get(), m_locations[i]});
  }
  return !list->empty();
}

bool FakeDatabase::GetFirmwareFilesForDevice(CTString model, CTString plmn, std::deque<FLS_IMAGE_LOCATION>* list) {
  if (list == nullptr) {
    return false;
  }
  for (std::size_t i = 0; i < m_images.size(); ++i) {
    const FLS_IMAGE& image = *m_images[i];
    // The operator is matched as joined text, "262" + "01" against "26201", and the model must be
    // equal in full.
    if (image.m_Model == model && image.m_MCC + image.m_MNC == plmn) {
      list->push_back(FLS_IMAGE_LOCATION{m_images[i].get(), m_locations[i]});
    }
  }
  // Puts the highest version first, so "1234.56790" comes ahead of "1234.56789".
  std::sort(list->begin(), list->end(), [](const FLS_IMAGE_LOCATION& a, const FLS_IMAGE_LOCATION& b) {
    return b.m_pImage->m_Version.Compare(a.m_pImage->m_Version) < 0;
  });
  return !list->empty();
}

void FakeDatabase::AddImage(const char16_t* mcc, const char16_t* mnc, const char16_t* version,
                            const char16_t* location) {
  // Images and locations are parallel lists matched by index, so both must grow together here.
  m_images.push_back(std::make_unique<FLS_IMAGE>(CTString(mcc), CTString(mnc), CTString(u"KM7360_A"),
                                                 CTString(version), CTString(u"tag"),
                                                 Parvell::GetNetworkOperatorName(CTString(mcc), CTString(mnc))));
  m_locations.emplace_back(location);
}

ScopedFakeCore::ScopedFakeCore() {
  // A fresh stand-in root has no flash driver; tests that want the work-around ask for it.
  Parvell::m_WorkAroundNeededForFlashUSBDrivers = false;
  Parvell::TurnLoggingOn();
  manager.SetDevice(&device);
  CoreParts parts;
  parts.createAdapter = [this](Mendrake::IParvellMediator*) { return &adapter; };
  parts.createDatabase = [this](Mendrake::IParvellMediator*, IFirmwareDatabaseHost*) { return &database; };
  parts.createDeviceManager = [this] { return &manager; };
  parts.sleep = [this](int milliseconds) { sleeps.push_back(milliseconds); };
  m_previous = SetCoreParts(parts);
}

ScopedFakeCore::~ScopedFakeCore() {
  // The library is unloaded while the fakes are still installed and alive; the members go after
  // this body has run.
  UnloadVarnholt();
  SetCoreParts(m_previous);
}

}  // namespace firmware_test
