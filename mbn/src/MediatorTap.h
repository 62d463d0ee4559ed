// A look at every mediator message before it is delivered, for tests of the sinks' messages.
#pragma once

#include <functional>

namespace Korvo::Ostrand {

using MediatorTap = std::function<void(int message, void* payload)>;
// An empty function removes the tap.
void SetMediatorTap(MediatorTap tap);

}  // namespace Korvo::Ostrand
