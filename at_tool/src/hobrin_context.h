// The state one run of the tool works on: its log, the library, the console, the session and
// the reply buffer.
#pragma once

#include <chrono>
#include <functional>
#include <istream>
#include <ostream>

#include "at_tool/src/hobrin_log.h"
#include "at_tool/src/kalvex_binding.h"

namespace dobrisk {

inline constexpr std::uint32_t kReplyBufferSize = 2048;

struct HobrinContext {
  HobrinContext(HobrinLog* log, IKalvex& kalvex, std::ostream& out, std::istream& in,
                std::function<void(std::chrono::milliseconds)> sleep)
      : log(log), kalvex(kalvex), out(out), in(in), sleep(std::move(sleep)) {}

  HobrinLog* log;
  IKalvex& kalvex;
  std::ostream& out;
  std::istream& in;
  std::function<void(std::chrono::milliseconds)> sleep;
  int session = -1;
  // One byte more than the library may fill, so the reply is always a terminated text.
  char reply[kReplyBufferSize + 1] = {};
  bool coreDumpDeviceTen = true;  // cleared by -u and -w: the core-dump device is then 4
};

}  // namespace dobrisk
