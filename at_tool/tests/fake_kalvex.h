// A serial channel library of the tests: records what is sent and answers each receive from a
// queue of scripted replies (-1, a silent line, once the queue is empty).
#pragma once

#include <cstring>
#include <deque>
#include <sstream>
#include <string>
#include <vector>

#include "at_tool/src/hobrin_context.h"
#include "at_tool/src/kalvex_binding.h"

namespace dobrisk::testing {

// Replaces the serial library with memory, so the exchanges run without a port. A test queues
// replies with Answer, runs a sequence on the context of a FakeRun, then compares the recorded
// sends, pauses, console text and log. Replies are consumed in the order they were queued, one per
// receive.
struct ScriptedReply {
  int result;
  std::string text;
};

class FakeKalvex final : public IKalvex {
 public:
  void Load(HobrinLog*) override { loaded = true; }
  void Unload() override { loaded = false; }
  bool Loaded() const override { return loaded; }
  int SessionOpen(const char* name, const char*) override {
    opened.push_back(name);
    return openResult;
  }
  int SessionClose(int) override { return closeResult; }
  int Send(std::uint32_t, const char* data, int length) override {
    sent.emplace_back(data, static_cast<std::size_t>(length));
    return length;
  }
  int Recv(std::uint32_t, char* buffer, std::uint32_t size) override {
    ++receives;
    if (replies.empty()) return -1;
    const ScriptedReply reply = replies.front();
    replies.pop_front();
    // Only the reply's own characters are copied, cut to the buffer size and without a terminating
    // zero; the value returned is the scripted result, not a length.
    std::memcpy(buffer, reply.text.data(), std::min<std::size_t>(size, reply.text.size()));
    return reply.result;
  }
  int GetDllVersion(char* buffer) override {
    std::strcpy(buffer, "4.24");
    return 1;
  }

  void Answer(const std::string& text, int result = 0) { replies.push_back({result, text}); }

  bool loaded = false;
  int openResult = 0;
  int closeResult = 1;
  int receives = 0;
  std::vector<std::string> opened;
  std::vector<std::string> sent;
  std::deque<ScriptedReply> replies;
};

// A context over the fake with a log written to memory and pauses that are only counted.
class FakeRun {
 public:
  // Members are built in declaration order: the text pointer and size must be set before
  // open_memstream takes their addresses, and the log must exist before the context points to it.
  FakeRun() : logFile_(open_memstream(&logText_, &logSize_)), log_(logFile_, FixedClock()),
              context_(&log_, kalvex, out, in, [this](std::chrono::milliseconds pause) { pauses.push_back(pause.count()); }) {
    context_.session = 0;
  }
  ~FakeRun() {
    // The stream must be closed first, since closing may still write to the buffer; the buffer
    // belongs to the caller, hence the free.
    std::fclose(logFile_);
    std::free(logText_);
  }
  FakeRun(const FakeRun&) = delete;
  FakeRun& operator=(const FakeRun&) = delete;

  HobrinContext& context() { return context_; }
  std::string Log() {
    // The text pointer and size are only brought up to date by a flush or a close.
    std::fflush(logFile_);
    return std::string(logText_, logSize_);
  }
  static LogClock FixedClock() {
    return LogClock{[] { return std::chrono::system_clock::from_time_t(1700000000); }, [] { return 1234u; }};
  }

  FakeKalvex kalvex;
  std::ostringstream out;
  std::istringstream in;
  std::vector<long> pauses;

 private:
  char* logText_ = nullptr;
  std::size_t logSize_ = 0;
  std::FILE* logFile_;
  HobrinLog log_;
  HobrinContext context_;
};

}  // namespace dobrisk::testing
