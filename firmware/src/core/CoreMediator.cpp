// The core's mediator and what it answers: image version texts for the database, the reboot
// into download mode and the download progress for the adapter.
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "Mendrake/CCmdQue.h"
#include "Varnholt/CVarnholt.h"
#include "database/DataLog.h"

namespace Korvo::Ostrand::Interfaces::Varnholt {
namespace {

std::mutex g_mediatorLock;
CVarnholtInterfaceMediator* g_mediator = nullptr;

}  // namespace

CVarnholtInterfaceMediator* CVarnholtInterfaceMediator::GetInstance() {
  std::lock_guard held(g_mediatorLock);
  if (g_mediator == nullptr) {
    g_mediator = new CVarnholtInterfaceMediator();
  }
  return g_mediator;
}

void CVarnholtInterfaceMediator::DeleteInstance() {
  std::lock_guard held(g_mediatorLock);
  delete g_mediator;
  g_mediator = nullptr;
}

int CVarnholtInterfaceMediator::Receive(int message, void* payload) {
  // A late callback of the download library must not start a new core while the old one goes.
  CVarnholt* core = CVarnholt::Existing();
  return core != nullptr ? core->Receive(message, payload) : 0;
}

int CVarnholt::Receive(int message, void* payload) {
  switch (message) {
    case kMsgGetFirmwareVersion: {
      auto* request = static_cast<PAYLOAD_GETFIRMWAREVERSION*>(payload);
      if (request == nullptr) {
        FW_DATA_LOG_ERROR("pPayLoad is not of type PAYLOAD_GETFIRMWAREVERSION*");
        break;
      }
      if (m_pWexbrandAdapter == nullptr) {
        break;
      }
      std::unique_ptr<BaseComponents::WexbrandAdapter::IFirmwareProperties> properties(
          m_pWexbrandAdapter->GetFirmwareProperties(request->m_FilePath));
      if (properties != nullptr) {
        request->m_Model = properties->GetModel();
        request->m_Version = properties->GetMajorVersion() + u"." + properties->GetMinorVersion();
        request->m_VersionTag = properties->GetVersionTag();
      }
      break;
    }
    case kMsgRebootToDownload: {
      auto* rebooted = static_cast<bool*>(payload);
      if (rebooted == nullptr) {
        FW_DATA_LOG_ERROR("pPayLoad is not of type bool*");
        break;
      }
      *rebooted = false;
      IMBNDevice* device = nullptr;
      {
        std::lock_guard held(m_DeviceLock);
        device = m_MbnDevice;
      }
      // The device stays owned by the manager while it lives; its removal event may come while
      // the reboot runs, so the lock is not held across it.
      if (device != nullptr) {
        *rebooted = device->Reboot();
      }
      break;
    }
    case kMsgShowProgress: {
      auto* percent = static_cast<int*>(payload);
      if (percent == nullptr) {
        FW_DATA_LOG_ERROR("pPayLoad is not of type int*");
        break;
      }
      ShowProgress(*percent);
      break;
    }
    default:
      break;
  }
  return 0;
}

void CVarnholt::ShowProgress(int percent) {
  CTString text;
  text.Format(Parvell::GetResourceString(235), percent);
  const std::string line = "\r" + static_cast<std::string>(text) + "%";
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
  CCmdQue::GetInstance()->Notify(eUpdateProgress, percent);
}

}  // namespace Korvo::Ostrand::Interfaces::Varnholt
