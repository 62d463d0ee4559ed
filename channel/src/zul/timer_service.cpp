/*
 * Runs one-shot callbacks on a single thread that the first Arm starts. Each waiting timer sits in
 * two maps under one lock: armed_ finds its callback by id, queue_ sorts by due time so that the
 * next one is at the front. Arm and Kill change both maps together. Run takes a timer out of both
 * before calling it without the lock, so a callback may itself arm or kill timers.
 */
#include "zul/timer_service.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace kalvex::zul {
namespace {

using Clock = std::chrono::steady_clock;

class TimerService {
 public:
  ~TimerService() {
    {
      // Setting the flag under the lock keeps Run from missing it between its check and its wait.
      // Timers still armed are dropped uncalled.
      std::lock_guard guard(lock_);
      stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  TimerId Arm(std::chrono::milliseconds delay, std::function<void(TimerId)> expired) {
    std::lock_guard guard(lock_);
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    const TimerId id = ++lastId_;
    const Clock::time_point due = Clock::now() + delay;
    armed_.emplace(id, Armed{due, std::move(expired)});
    queue_.emplace(due, id);
    // The new timer may be due before the one Run sleeps for, so Run must look at the front again.
    changed_.notify_all();
    return id;
  }

  bool Kill(TimerId id) {
    std::unique_lock guard(lock_);
    bool wasArmed = false;
    if (const auto found = armed_.find(id); found != armed_.end()) {
      queue_.erase(FindQueued(found->second.due, id));
      armed_.erase(found);
      wasArmed = true;
    }
    // Inside a callback, running_ is cleared only after that callback returns, so waiting on the
    // timer thread would never end.
    if (std::this_thread::get_id() != thread_.get_id()) {
      finished_.wait(guard, [&] { return running_ != id; });
    }
    return wasArmed;
  }

 private:
  struct Armed {
    Clock::time_point due;
    std::function<void(TimerId)> expired;
  };

  std::multimap<Clock::time_point, TimerId>::iterator FindQueued(Clock::time_point due, TimerId id) {
    auto [first, last] = queue_.equal_range(due);
    // Several timers can share one due time; the id tells them apart.
    for (; first != last; ++first) {
      if (first->second == id) return first;
    }
    return queue_.end();
  }

  void Run() {
    std::unique_lock guard(lock_);
    while (!stopping_) {
      if (queue_.empty()) {
        changed_.wait(guard);
        continue;
      }
      const auto next = queue_.begin();
      const Clock::time_point due = next->first;  // the node may go while we sleep
      if (Clock::now() < due) {
        changed_.wait_until(guard, due);
        continue;
      }
      const TimerId id = next->second;
      queue_.erase(next);
      const auto found = armed_.find(id);
      std::function<void(TimerId)> expired = std::move(found->second.expired);
      armed_.erase(found);
      // Set before the lock is released, so a concurrent Kill finds the timer either armed or
      // running, with no gap between.
      running_ = id;
      guard.unlock();
      expired(id);
      guard.lock();
      running_ = 0;
      finished_.notify_all();
    }
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::condition_variable finished_;
  std::multimap<Clock::time_point, TimerId> queue_;
  std::map<TimerId, Armed> armed_;
  TimerId lastId_ = 0;
  TimerId running_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

TimerService& Service() {
  static TimerService service;
  return service;
}

}  // namespace

TimerId ArmTimer(std::chrono::milliseconds delay, std::function<void(TimerId)> expired) {
  return Service().Arm(delay, std::move(expired));
}

bool KillTimer(TimerId id) { return Service().Kill(id); }

}  // namespace kalvex::zul
