/*
 * Keeps one state object for the whole process; its list of files is changed and copied under its
 * lock, while the other fields are reached directly through the reference ProcessTraceState
 * returns.
 */
#include "TraceLibraryState.h"

#include <algorithm>

namespace {

TraceLibraryState& Instance() {
  static TraceLibraryState state;
  return state;
}

}  // namespace

void TraceLibraryState::Remember(const CTString& path) {
  std::lock_guard guard(lock);
  rememberedFiles.push_back(path);
}

void TraceLibraryState::Forget(const CTString& path) {
  std::lock_guard guard(lock);
  // Removes the first equal entry only; a path that is not in the list changes nothing.
  const auto found = std::find(rememberedFiles.begin(), rememberedFiles.end(), path);
  if (found != rememberedFiles.end()) rememberedFiles.erase(found);
}

std::deque<CTString> TraceLibraryState::RememberedFiles() {
  std::lock_guard guard(lock);
  return rememberedFiles;
}

TraceLibraryState& ProcessTraceState() { return Instance(); }

void ResetProcessTraceState() {
  // Resets the fields in place, so references handed out earlier stay valid.
  TraceLibraryState& state = Instance();
  std::lock_guard guard(state.lock);
  state.rememberedFiles.clear();
  state.splitCounter = 0;
  state.splitBase.clear();
  state.zipFlag = true;
  state.cleanupDone = false;
}
