// Who reads the line of a session this process owns. The receive thread does, except while a
// reader of this process waits for text on its channel: on the built-in serial transport that
// reader takes the line, reads and demultiplexes it itself (for every channel and process, as
// the thread would), and gives it back when its wait ends. Its answer then reaches it without
// a hop through the thread.
#pragma once

#include <cstdint>

#include "segment/shared_layout.h"

namespace kalvex {

// The receive thread's loop; returns when the session's stop flag is set.
void RunReceiveThread(std::uint32_t session);
// Wakes a receive thread that waits for the line to come back, so it sees the stop flag.
void WakeReceiveThread(std::uint32_t session);

// The line held by a reader of this process while it waits; empty when it could not be taken
// (no receive thread of this process on the session, a transport other than the serial one,
// or another reader holds it: that reader's reading stores this one's text as well).
class ReaderLine {
 public:
  explicit ReaderLine(std::uint32_t session);
  ~ReaderLine();
  ReaderLine(const ReaderLine&) = delete;
  ReaderLine& operator=(const ReaderLine&) = delete;

  bool held() const { return held_; }
  // Reads and demultiplexes what the line brings within `milliseconds`. False when the line can
  // no longer be read here (closing, a failing port): it is given back, and the caller waits for
  // its ring as any reader does.
  bool Receive(std::uint32_t milliseconds);

 private:
  // `wakeThread`: the thread takes the line at once rather than at its next look.
  void GiveBack(bool wakeThread);

  std::uint32_t session_;
  bool held_ = false;
};

}  // namespace kalvex
