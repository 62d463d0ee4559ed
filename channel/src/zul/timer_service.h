// One timer thread per process: one-shot timers with a synchronous kill, as the multimedia
// timers the layer was written against. The thread sleeps without a time-out while nothing is
// armed, so an idle process pays nothing for it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace kalvex::zul {

using TimerId = std::uint64_t;

// Runs expired(id) on the timer thread once `delay` has passed. Never returns 0.
TimerId ArmTimer(std::chrono::milliseconds delay, std::function<void(TimerId)> expired);

// Disarms the timer. If its callback is running on the timer thread, waits until it has
// returned, unless the caller is that callback itself. False when it was no longer armed
// (it expired or was killed before).
bool KillTimer(TimerId id);

}  // namespace kalvex::zul
