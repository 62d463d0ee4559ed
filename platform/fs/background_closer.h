// Flushes and closes file handles on a thread of its own, for a caller that must not wait for the
// disk while others wait for it (a log moving its full file aside under its lock).
//
// The thread starts with the first handle handed over and ends with the object. At most
// `capacity` handles wait or are being closed at a time; past that a hand-over is refused and the
// caller closes the handle itself, so a slow disk slows the caller down rather than piling up open
// files. A forked child has no copy of the thread: there every hand-over is refused and nothing is
// waited for.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "platform/types.h"

namespace platform::fs {

class BackgroundCloser {
 public:
  // What is done with each handle handed over: by default FlushAndClose.
  using Finish = std::function<void(HANDLE file, bool flush)>;

  explicit BackgroundCloser(std::size_t capacity = 4, Finish finish = FlushAndClose);
  // Returns once every handle handed over is closed (as Drain()).
  ~BackgroundCloser();
  BackgroundCloser(const BackgroundCloser&) = delete;
  BackgroundCloser& operator=(const BackgroundCloser&) = delete;

  // Takes the handle, to be flushed first when `flush` is set, and closed. False leaves it with
  // the caller: no room, no thread could be started, or this is a forked child.
  bool HandOver(HANDLE file, bool flush);
  // Returns once every handle handed over so far has been finished.
  void Drain();

  // FlushFileBuffers when asked (a failure is ignored, as it must not keep the file open), then
  // CloseHandle.
  static void FlushAndClose(HANDLE file, bool flush);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform::fs
