#include "platform/sync/waitable.h"

#include <ctime>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>

#include "platform/sync/futex.h"
#include "platform/sync/wait.h"

namespace platform::sync {
namespace {

using namespace std::chrono_literals;

// A mutex's owner can die without touching the generation word, so a wait-any that includes
// a mutex looks again this often.
constexpr auto kMutexRepollInterval = 10ms;
// Without futex_waitv (kernels before 5.16) a wait on several objects polls this often.
constexpr auto kFallbackPollInterval = 2ms;

std::optional<WaitOutcome> TryEach(std::span<Waitable* const> objects) {
  for (std::size_t i = 0; i < objects.size(); ++i) {
    const Acquire result = objects[i]->TryAcquire();
    if (result != Acquire::NotSignalled) return WaitOutcome{result, i};
  }
  return std::nullopt;
}

// Counts the caller among the sleepers of every object for as long as it lives.
class SleeperCount {
 public:
  explicit SleeperCount(std::span<Waitable* const> objects) : objects_(objects) {
    for (Waitable* object : objects_) object->Wake().sleepers.fetch_add(1);
  }
  ~SleeperCount() {
    for (Waitable* object : objects_) object->Wake().sleepers.fetch_sub(1);
  }
  SleeperCount(const SleeperCount&) = delete;
  SleeperCount& operator=(const SleeperCount&) = delete;

 private:
  std::span<Waitable* const> objects_;
};

void PollPause(const Deadline& until) {
  const auto pause = std::min<std::chrono::nanoseconds>(until.Remaining(), kFallbackPollInterval);
  timespec span{0, static_cast<long>(pause.count())};
  nanosleep(&span, nullptr);
}

}  // namespace

void SignalWake(WakeWords& wake, bool processShared) {
  wake.generation.fetch_add(1);
  if (wake.sleepers.load() != 0) futex::WakeAll(wake.generation, processShared);
}

void Waitable::Signal() { SignalWake(wake_, processShared_); }

Acquire Waitable::AcquireAlone(const Deadline& deadline) {
  Waitable* const self = this;
  return WaitForAny(std::span<Waitable* const>(&self, 1), deadline).result;
}

WaitOutcome WaitForAny(std::span<Waitable* const> objects, const Deadline& deadline) {
  const bool repoll = std::any_of(objects.begin(), objects.end(),
                                  [](const Waitable* object) { return object->NeedsRepoll(); });
  std::array<futex::Watch, MAXIMUM_WAIT_OBJECTS> watches;  // the first objects.size() are filled in
  for (;;) {
    if (auto taken = TryEach(objects)) return *taken;
    if (deadline.HasPassed()) return {Acquire::NotSignalled, 0};

    const SleeperCount counted(objects);
    for (std::size_t i = 0; i < objects.size(); ++i) {
      watches[i] = {&objects[i]->Wake().generation, objects[i]->Wake().generation.load(),
                    objects[i]->ProcessShared()};
    }
    // A signal between the first look and the snapshot above moved no word we now expect.
    if (auto taken = TryEach(objects)) return *taken;

    const Deadline sleepUntil = repoll ? deadline.EarlierOf(Deadline::After(kMutexRepollInterval)) : deadline;
    const auto slept = futex::Sleep(std::span(watches.data(), objects.size()), sleepUntil);
    if (slept == futex::SleepResult::Unsupported) PollPause(sleepUntil);
  }
}

}  // namespace platform::sync
