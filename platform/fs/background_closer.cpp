#include "platform/fs/background_closer.h"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/fs/file.h"
#include "platform/kernel_object.h"

namespace platform::fs {

struct BackgroundCloser::State {
  struct Item {
    HANDLE file;
    bool flush;
  };

  State(std::size_t capacity, Finish finish) : capacity(capacity), finish(std::move(finish)) {}

  void Run() {
    std::unique_lock lock(mutex);
    for (;;) {
      wake.wait(lock, [&] { return stopping || !queue.empty(); });
      if (queue.empty()) {
        return;
      }
      const Item item = queue.front();
      queue.pop_front();
      lock.unlock();
      finish(item.file, item.flush);
      lock.lock();
      // Counted down only once closed, so that Drain and the capacity see the file until then.
      if (--pending == 0) {
        drained.notify_all();
      }
    }
  }

  // Whether the thread, if any, belongs to another process: a forked child's copy of this
  // object has no thread, and its mutex may have been held when the parent forked.
  bool ThreadOfAnotherProcess() const {
    const pid_t owner = threadProcess.load();
    return owner != 0 && owner != ::getpid();
  }

  const std::size_t capacity;
  const Finish finish;
  std::atomic<pid_t> threadProcess{0};  // 0 until the thread starts
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable drained;
  std::deque<Item> queue;
  std::size_t pending = 0;  // handed over and not yet closed
  bool stopping = false;
  std::thread thread;
};

BackgroundCloser::BackgroundCloser(std::size_t capacity, Finish finish)
    : state_(std::make_unique<State>(capacity, std::move(finish))) {}

BackgroundCloser::~BackgroundCloser() {
  if (state_->ThreadOfAnotherProcess()) {
    // Neither the thread nor the lock can be trusted here; the parent closes its own files.
    (void)state_.release();
    return;
  }
  Drain();
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->wake.notify_one();
  if (state_->thread.joinable()) {
    state_->thread.join();
  }
}

bool BackgroundCloser::HandOver(HANDLE file, bool flush) {
  if (file == nullptr || state_->ThreadOfAnotherProcess()) {
    return false;
  }
  {
    std::lock_guard lock(state_->mutex);
    if (state_->pending >= state_->capacity) {
      return false;
    }
    if (!state_->thread.joinable()) {
      try {
        state_->thread = std::thread([state = state_.get()] { state->Run(); });
      } catch (const std::system_error&) {
        return false;
      }
      state_->threadProcess = ::getpid();
    }
    state_->queue.push_back({file, flush});
    ++state_->pending;
  }
  state_->wake.notify_one();
  return true;
}

void BackgroundCloser::Drain() {
  if (state_->ThreadOfAnotherProcess()) {
    return;
  }
  std::unique_lock lock(state_->mutex);
  state_->drained.wait(lock, [&] { return state_->pending == 0; });
}

void BackgroundCloser::FlushAndClose(HANDLE file, bool flush) {
  if (flush) {
    FlushFileBuffers(file);
  }
  CloseHandle(file);
}

}  // namespace platform::fs
