// The adapter's mediator: how the download sequence and the library's callback reach the
// adapter. Messages that arrive while there is no adapter are dropped.
#pragma once

#include "Mendrake/Interfaces.h"

namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter {

class CWexbrandAdapterMediator final : public Interfaces::Mendrake::IParvellMediator {
 public:
  // Created on first use.
  static CWexbrandAdapterMediator* GetInstance();
  static void DeleteInstance();

  int Receive(int message, void* payload) override;

 private:
  CWexbrandAdapterMediator() = default;
  ~CWexbrandAdapterMediator() = default;
};

}  // namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter
