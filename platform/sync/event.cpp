/*
 * Keeps an event's signalled word: a manual-reset event stays set until Reset, an auto-reset one
 * is used up by a successful acquire.
 */
#include "platform/sync/waitable.h"

namespace platform::sync {
namespace {

struct HeapEvent final : RecordStorage {
  EventRecord record{};
};

}  // namespace

std::unique_ptr<Event> Event::CreateUnnamed(bool manualReset, bool initialState) {
  auto storage = std::make_unique<HeapEvent>();
  EventRecord& record = storage->record;
  InitEventRecord(record, manualReset, initialState);
  return std::make_unique<Event>(record, false, std::move(storage));
}

Acquire Event::TryAcquire() {
  if (record_.manualReset != 0) {
    return record_.signalled.load() != 0 ? Acquire::Acquired : Acquire::NotSignalled;
  }
  // The exchange from 1 to 0 is atomic, so one of several racing waiters takes the signal.
  std::uint32_t expected = 1;
  return record_.signalled.compare_exchange_strong(expected, 0) ? Acquire::Acquired : Acquire::NotSignalled;
}

void Event::Set() {
  // Stored before Signal, so a woken waiter finds it.
  record_.signalled.store(1);
  Signal();
}

void Event::Reset() { record_.signalled.store(0); }

}  // namespace platform::sync
