#include "platform/mbn/backend/event_scheduler.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace mbn::backend {

struct EventScheduler::State : std::enable_shared_from_this<State> {
  std::mutex mutex;
  std::condition_variable changed;
  std::multimap<std::pair<Clock::time_point, std::uint64_t>, std::function<void()>> jobs;
  std::uint64_t nextSequence = 0;
  bool leaderActive = false;
  bool stopping = false;
  int idle = 0;
  std::vector<std::thread> threads;

  void SpawnLocked() {
    threads.emplace_back([self = shared_from_this()] { self->Run(); });
  }

  void Run();
};

namespace {

// Per thread: the scheduler whose job this thread is running and whether it still holds the
// stream (false once handed on).
struct Baton {
  EventScheduler::State* state = nullptr;
  bool held = false;
};
thread_local Baton tCurrentBaton;

}  // namespace

void EventScheduler::State::Run() {
  std::unique_lock lock(mutex);
  for (;;) {
    if (stopping) return;
    if (leaderActive) {
      ++idle;
      changed.wait(lock);
      --idle;
      continue;
    }
    leaderActive = true;
    while (!stopping) {
      if (jobs.empty()) {
        changed.wait(lock);
      } else if (const Clock::time_point due = jobs.begin()->first.first; due > Clock::now()) {
        changed.wait_until(lock, due);  // a copy: the job may be dropped while this waits
      } else {
        break;
      }
    }
    if (stopping) {
      leaderActive = false;
      changed.notify_all();
      return;
    }
    auto job = std::move(jobs.begin()->second);
    jobs.erase(jobs.begin());
    tCurrentBaton = Baton{this, true};
    lock.unlock();
    job();
    job = nullptr;  // its captures go before the lock is taken again
    lock.lock();
    if (tCurrentBaton.held) leaderActive = false;
    tCurrentBaton = Baton{};
    changed.notify_all();
  }
}

EventScheduler::EventScheduler() : state_(std::make_shared<State>()) {}

EventScheduler::~EventScheduler() { Stop(); }

void EventScheduler::Post(Clock::time_point due, std::function<void()> job) {
  std::lock_guard lock(state_->mutex);
  if (state_->stopping) return;
  state_->jobs.emplace(std::make_pair(due, state_->nextSequence++), std::move(job));
  if (state_->threads.empty()) state_->SpawnLocked();
  state_->changed.notify_all();
}

void EventScheduler::Stop() {
  std::vector<std::thread> threads;
  decltype(state_->jobs) dropped;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    dropped.swap(state_->jobs);
    threads.swap(state_->threads);
    state_->changed.notify_all();
  }
  dropped.clear();  // outside the lock: a job's captures may own objects that post
  for (auto& thread : threads) {
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();  // it ends by itself on return from its job; it holds the state alive
    } else {
      thread.join();
    }
  }
}

void EventScheduler::HandOffIfEventThread() {
  Baton& baton = tCurrentBaton;
  if (baton.state == nullptr || !baton.held) return;
  State& state = *baton.state;
  std::lock_guard lock(state.mutex);
  baton.held = false;
  state.leaderActive = false;
  if (state.idle == 0 && !state.stopping) state.SpawnLocked();
  state.changed.notify_all();
}

bool EventScheduler::OnEventThread() { return tCurrentBaton.state != nullptr; }

}  // namespace mbn::backend
