// The check every table of Varnholtcmd runs makes of one run.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stand_in_machine.h"

namespace varnholtcmd_test {

// The run ended with `code` and its output holds each of `says`.
inline void ExpectRun(const RunResult& result, int code, const std::vector<std::string>& says) {
  EXPECT_EQ(result.code, code) << result.out;
  for (const std::string& text : says) {
    EXPECT_NE(result.out.find(text), std::string::npos) << "missing \"" << text << "\"\n" << result.out;
  }
}

}  // namespace varnholtcmd_test
