// The thread on which the stand-in delivers its status callbacks, as the real library does
// while one of its calls runs. Deliveries keep their order; each is journalled once the
// callback has returned.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "script.h"

namespace wexbrand {

using StatusCallback = void (*)(std::uint8_t channel, int kind, const char* text);

class CallbackThread {
 public:
  // `delivered` runs on the thread after each callback returned.
  explicit CallbackThread(std::function<void(std::uint8_t, const Callback&)> delivered);
  // Pending callbacks are dropped: the library is going away, and so may its user.
  ~CallbackThread();

  void SetCallback(StatusCallback callback);
  void Post(std::uint8_t channel, Callback callback);
  // Returns once everything posted so far has been delivered (or dropped).
  void Drain();

 private:
  void Run();

  struct Pending {
    std::uint8_t channel;
    Callback callback;
  };

  std::function<void(std::uint8_t, const Callback&)> delivered_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Pending> queue_;
  std::uint64_t posted_ = 0;
  std::uint64_t finished_ = 0;
  StatusCallback callback_ = nullptr;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace wexbrand
