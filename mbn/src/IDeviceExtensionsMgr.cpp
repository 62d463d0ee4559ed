// The process's extension and how it is chosen.
#include "MbnDevice/IDeviceExtensionsMgr.h"

#include "CMBNDeviceServicesMgr.h"
#include "CMBNVendorSpecificOpMgr.h"
#include "CSerialPortOprMgr.h"
#include "DeviceLog.h"
#include "Mendrake/CMutex.h"
#include "platform/sync/wait.h"

namespace Korvo::Ostrand {
namespace {

constexpr int kExistingOnly = 100;
constexpr int kFirmwareEngine = 1;

// Made when the library is loaded and never freed, as the extension lock of the library.
CMutex* const g_extensionLock = new CMutex();
IDeviceExtensionsMgr* g_extension = nullptr;

// Makes the extension this Windows version and creator type call for, unless there is one.
void ChooseExtensionLocked(int type) {
  if (g_extension == nullptr) {
    if (Parvell::IsWindows8OS()) {
      MBN_LOG_TRACE("Windows 8: Create CMbnDeviceServicesMgr");
      g_extension = CMBNDeviceServicesMgr::CreateInstance();
    } else if (type == kExistingOnly) {
      // Windows 7 extensions are chosen by their creator's type only.
    } else if (type == kFirmwareEngine) {
      MBN_LOG_TRACE("Windows 7: Create CMbnVendorSpecificOpMgr");
      g_extension = CMBNVendorSpecificOpMgr::CreateInstance();
    } else {
      MBN_LOG_TRACE("Windows 7: Create CSerialPortOpMgr");
      g_extension = CSerialPortOprMgr::CreateInstance();
    }
  }
}

}  // namespace

IDeviceExtensionsMgr* IDeviceExtensionsMgr::GetInstance(int type) {
  g_extensionLock->Lock(INFINITE);
  try {
    ChooseExtensionLocked(type);
  } catch (...) {
    g_extensionLock->Unlock();  // the question for the Windows version may throw; the lock is not kept
    throw;
  }
  IDeviceExtensionsMgr* extension = g_extension;
  g_extensionLock->Unlock();
  return extension;
}

void IDeviceExtensionsMgr::ForgetInstance(IDeviceExtensionsMgr* extension) {
  g_extensionLock->Lock(INFINITE);
  if (g_extension == extension) g_extension = nullptr;
  g_extensionLock->Unlock();
}

}  // namespace Korvo::Ostrand
