/*
 * Runs queued callbacks one by one on a worker thread. Callers add work under one mutex and wait
 * by comparing two running counts, posted and finished. A single condition variable wakes both the
 * worker and the waiters, so each change to the queue or to the finished count notifies all.
 */
#include "callback_thread.h"

namespace wexbrand {

CallbackThread::CallbackThread(std::function<void(std::uint8_t, const Callback&)> delivered)
    : delivered_(std::move(delivered)), thread_([this] { Run(); }) {}

CallbackThread::~CallbackThread() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    finished_ += queue_.size();
    queue_.clear();
  }
  changed_.notify_all();
  thread_.join();
}

void CallbackThread::SetCallback(StatusCallback callback) {
  std::lock_guard lock(mutex_);
  callback_ = callback;
}

void CallbackThread::Post(std::uint8_t channel, Callback callback) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(Pending{channel, std::move(callback)});
    ++posted_;
  }
  changed_.notify_all();
}

void CallbackThread::Drain() {
  std::unique_lock lock(mutex_);
  // Later posts do not extend the wait: with 5 posted and 3 finished it ends at 5, even if a sixth
  // arrives.
  const std::uint64_t target = posted_;
  changed_.wait(lock, [&] { return finished_ >= target || stopping_; });
}

void CallbackThread::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    Pending next = std::move(queue_.front());
    queue_.pop_front();
    const StatusCallback callback = callback_;
    // Unlocked so that the callback can itself post or set another callback without deadlock.
    lock.unlock();
    if (callback != nullptr) callback(next.channel, next.callback.kind, next.callback.text.c_str());
    delivered_(next.channel, next.callback);
    lock.lock();
    ++finished_;
    changed_.notify_all();
  }
}

}  // namespace wexbrand
