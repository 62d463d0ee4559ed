/*
 * Lets a thread block until a writer has reported a large enough file, through one process-wide
 * size guarded by a mutex and a condition variable.
 */
#include "testing/file_size_watch.h"

#include <condition_variable>
#include <mutex>

namespace korvo::testing {
namespace {

struct SizeWatch {
  std::mutex lock;
  std::condition_variable changed;
  int lastSize = 0;
};

SizeWatch& Watch() {
  static SizeWatch watch;
  return watch;
}

}  // namespace

void NoteFileSize(int size) {
  SizeWatch& watch = Watch();
  std::lock_guard held(watch.lock);
  watch.lastSize = size;
  watch.changed.notify_all();
}

bool WaitForFileSize(int size, std::chrono::milliseconds patience) {
  SizeWatch& watch = Watch();
  std::unique_lock held(watch.lock);
  // The predicate is tested before sleeping, so a size noted earlier returns true at once.
  return watch.changed.wait_for(held, patience, [&] { return watch.lastSize >= size; });
}

}  // namespace korvo::testing
