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
  // The leader waits here for a job to come due; the other threads wait on `leaderFree` for the
  // stream to be handed on. Kept apart so a post wakes only the thread that runs it, and a stream
  // of jobs does not wake every idle thread once per job.
  std::condition_variable jobsChanged;
  std::condition_variable leaderFree;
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
      leaderFree.wait(lock);
      --idle;
      continue;
    }
    leaderActive = true;
    // Leads until a job hands the stream on: a job that keeps it is followed by this thread
    // running the next one, with no other thread woken in between.
    bool leading = true;
    while (leading) {
      while (!stopping) {
        if (jobs.empty()) {
          jobsChanged.wait(lock);
        } else if (const Clock::time_point due = jobs.begin()->first.first; due > Clock::now()) {
          jobsChanged.wait_until(lock, due);  // a copy: the job may be dropped while this waits
        } else {
          break;
        }
      }
      if (stopping) {
        leaderActive = false;
        leaderFree.notify_all();
        return;
      }
      auto job = std::move(jobs.begin()->second);
      jobs.erase(jobs.begin());
      tCurrentBaton = Baton{this, true};
      lock.unlock();
      job();
      job = nullptr;  // its captures go before the lock is taken again
      lock.lock();
      leading = tCurrentBaton.held;
      tCurrentBaton = Baton{};
    }
  }
}

EventScheduler::EventScheduler() : state_(std::make_shared<State>()) {}

EventScheduler::~EventScheduler() { Stop(); }

void EventScheduler::Post(Clock::time_point due, std::function<void()> job) {
  std::lock_guard lock(state_->mutex);
  if (state_->stopping) return;
  state_->jobs.emplace(std::make_pair(due, state_->nextSequence++), std::move(job));
  if (state_->threads.empty()) state_->SpawnLocked();
  if (state_->leaderActive) {
    state_->jobsChanged.notify_all();
  } else {
    state_->leaderFree.notify_all();
  }
}

void EventScheduler::Stop() {
  std::vector<std::thread> threads;
  decltype(state_->jobs) dropped;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    dropped.swap(state_->jobs);
    threads.swap(state_->threads);
    state_->jobsChanged.notify_all();
    state_->leaderFree.notify_all();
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
  state.leaderFree.notify_all();
}

bool EventScheduler::OnEventThread() { return tCurrentBaton.state != nullptr; }

}  // namespace mbn::backend
