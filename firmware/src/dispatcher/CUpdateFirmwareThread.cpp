#include <mutex>

#include "Varnholt/CFirmwareDispatch.h"
#include "api/module_state.h"

namespace Korvo::Ostrand::Interfaces::Varnholt {
namespace {

std::mutex g_lock;
CUpdateFirmwareThread* g_instance = nullptr;

}  // namespace

// No start pause: nothing waits for the update to be under way.
CUpdateFirmwareThread::CUpdateFirmwareThread() : CThread(0) {}

// Run() reads the members, so the thread ends before they go.
CUpdateFirmwareThread::~CUpdateFirmwareThread() { StopThread(); }

CUpdateFirmwareThread* CUpdateFirmwareThread::GetInstance() {
  std::lock_guard held(g_lock);
  if (g_instance == nullptr) {
    g_instance = new CUpdateFirmwareThread();
  }
  return g_instance;
}

CUpdateFirmwareThread* CUpdateFirmwareThread::Existing() {
  std::lock_guard held(g_lock);
  return g_instance;
}

void CUpdateFirmwareThread::DeleteInstance() {
  CUpdateFirmwareThread* instance = nullptr;
  {
    std::lock_guard held(g_lock);
    instance = g_instance;
    g_instance = nullptr;
  }
  delete instance;  // waits for a running update, outside the lock
}

void CUpdateFirmwareThread::SetParameters(const char16_t* mcc, const char16_t* mnc, const char16_t* imageFile,
                                          bool check, bool force) {
  m_MCC = CTString(mcc);
  m_MNC = CTString(mnc);
  m_ImageFile = CTString(imageFile);
  m_bCheck = check;
  m_bForce = force;
}

void CUpdateFirmwareThread::Run() {
  const CTString mcc = m_MCC, mnc = m_MNC, imageFile = m_ImageFile;
  const UpdateFirmwareResult result = UpdateFirmwareOnDevice(mcc, mnc, imageFile, m_bCheck, m_bForce);
  module_state::EnsureDispatcher()->ErrorNotify(eUpdateFinished, result);
}

}  // namespace Korvo::Ostrand::Interfaces::Varnholt
