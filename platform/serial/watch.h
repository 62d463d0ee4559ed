// Watching an operation from the thread that waits for it: the line is polled in that thread, so
// the operation's end reaches the waiter without a hand-over from the port's I/O thread.
#pragma once

#include <mutex>
#include <optional>

#include "platform/serial/port_object.h"

namespace platform::serial {

// Whether the calling thread has its wake descriptor (made on first use; false only when the
// process is out of descriptors, and the caller then leaves the operation to the I/O thread).
bool CanWatchHere();

// Watches the pending operation in `slot` from the calling thread until it ends; `lock` holds
// port.mutex on entry and on return. Purge, cancel, a mask change or closing the port end it as
// they end any operation, and wake this thread. With `watchEvent`, the record's event set by
// someone else while the operation still runs also ends the watch: the operation goes back to
// the I/O thread and the result is false (the caller reports 996). So it does at `giveUpAt`, when
// given, if the operation still runs then. True when the operation ended.
bool WatchHere(PortObject& port, PortLock& lock, std::optional<Operation>& slot, bool watchEvent,
               std::optional<Clock::time_point> giveUpAt = std::nullopt);

}  // namespace platform::serial
