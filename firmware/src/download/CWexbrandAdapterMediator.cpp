/*
 * Gives message senders one target that is independent of the adapter's lifetime: a lazily
 * created, mutex-guarded instance whose Receive() looks the adapter up anew each time and, when
 * there is none, returns 0 and leaves the payload untouched.
 */
#include "CWexbrandAdapterMediator.h"

#include <mutex>

#include "Varnholt/CWexbrandAdapter.h"

namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter {

namespace {

std::mutex g_instanceLock;
CWexbrandAdapterMediator* g_instance = nullptr;

}  // namespace

CWexbrandAdapterMediator* CWexbrandAdapterMediator::GetInstance() {
  std::lock_guard lock(g_instanceLock);
  if (g_instance == nullptr) g_instance = new CWexbrandAdapterMediator();
  return g_instance;
}

void CWexbrandAdapterMediator::DeleteInstance() {
  std::lock_guard lock(g_instanceLock);
  delete g_instance;
  g_instance = nullptr;
}

int CWexbrandAdapterMediator::Receive(int message, void* payload) {
  CWexbrandAdapter* adapter = CWexbrandAdapter::GetInstance();
  return adapter != nullptr ? adapter->Receive(message, payload) : 0;
}

}  // namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter
