// A thread's handle: signalled when its start routine returns. The record is shared between
// the running thread and the handle, so either may go first.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/sync/waitable.h"

namespace platform::sync {

struct ThreadRecord {
  WakeWords wake{};
  std::atomic<std::uint32_t> finished{0};
  std::atomic<std::uint32_t> threadId{0};  // set by the thread itself as it starts
  DWORD exitCode = 0;                      // valid once `finished` is 1
};

class ThreadObject final : public Waitable {
 public:
  explicit ThreadObject(std::shared_ptr<ThreadRecord> record);
  Acquire TryAcquire() override;
  DWORD ExitCode() const;

 private:
  std::shared_ptr<ThreadRecord> record_;
};

}  // namespace platform::sync
