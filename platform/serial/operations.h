// Moving an operation forward without blocking, and finishing it.
#pragma once

#include "platform/serial/port_object.h"

namespace platform::serial {

// Sets up a read or write operation's time limits from the port's time-outs (called at start).
void ApplyReadTimeouts(const COMMTIMEOUTS& timeouts, Operation& operation);
void ApplyWriteTimeouts(const COMMTIMEOUTS& timeouts, Operation& operation);

// Does what can be done now (non-blocking I/O, event check). True when the operation is over;
// `status` is then 0 or a Win32 error. `hungUp` says poll saw the line hang up.
bool Advance(PortObject& port, Operation& operation, bool hungUp, DWORD* status);

// Writes the outcome into the operation's record and wakes whoever waits on it. The record's
// event is set after the status is stored, so a waiter woken by it sees the final status.
void Complete(PortObject& port, Operation& operation, DWORD status);

// When the operation gives up on its own (time limits); nullopt for never.
std::optional<Clock::time_point> NextDeadline(const Operation& operation);

// The poll time-out in ms until `deadline` (-1: none), at most a minute.
int PollTimeoutMs(std::optional<Clock::time_point> deadline);
// Moves `earliest` back to `candidate` when that is sooner.
void Earliest(std::optional<Clock::time_point>& earliest, std::optional<Clock::time_point> candidate);

// The port's counters; none without asking when its device does not keep them.
LineCounters ReadLineCounters(PortObject& port);
// The events of `mask` that the queue and the counters show against the baseline.
DWORD PendingEvents(int descriptor, DWORD mask, const LineCounters& baseline, const LineCounters& now);

}  // namespace platform::serial
