// The platform threads on which completions and notifications are delivered. Jobs run in the
// order of their due times (first posted first among equals), one at a time, so a scripted
// order of events is the order callers see. A job whose handler starts a new asynchronous
// request hands the stream on to another thread (HandOffIfEventThread): such a handler may go
// on to wait for that request's completion, which must not queue behind the handler itself.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace mbn::backend {

class EventScheduler {
 public:
  using Clock = std::chrono::steady_clock;

  EventScheduler();
  ~EventScheduler();
  EventScheduler(const EventScheduler&) = delete;
  EventScheduler& operator=(const EventScheduler&) = delete;

  void Post(Clock::time_point due, std::function<void()> job);

  // Drops the jobs not yet started and waits for the running ones; later posts are dropped.
  // Called from one of its own threads, it does not wait for that one.
  void Stop();

  // Called by every API operation that starts an asynchronous request.
  static void HandOffIfEventThread();
  static bool OnEventThread();

  struct State;  // shared with its threads, which may outlive the scheduler by a job's end

 private:
  std::shared_ptr<State> state_;
};

}  // namespace mbn::backend
