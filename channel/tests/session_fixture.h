// A test with the library loaded in this process, a fresh stand-in root and a scripted modem on
// COM<kCom>; the session to it is opened by the test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "modem_process.h"
#include "phy/library_lifecycle.h"
#include "phy/phy_session.h"
#include "segment/kalvex_common.h"
#include "test_namespace.h"
#include "testing/peer_process.h"
#include "testing/stand_in_root.h"
#include "trace/trace.h"
#include "transport/tp_session.h"

namespace kalvex::testing {

// How the session peers run: the test reads their lines and writes them lines; closing their
// input asks them to end.
inline korvo::testing::PeerOptions Piped() { return korvo::testing::PeerOptions().PipedInput().PipedOutput(); }

class SessionTest : public ::testing::Test {
 protected:
  static constexpr unsigned kCom = 5;

  void SetUp() override {
    kalvex_session_settings().closeSettleMs = 0;
    kalvex_session_settings().baudSwitchSettleMs = 0;
    ASSERT_EQ(kalvex_library_load(), 0) << kalvex_init_failure();
  }
  void TearDown() override {
    kalvex_library_unload();
    modem_.reset();
    // However the test ended, the next one starts from the settings this one found.
    kalvex_session_settings() = savedSessionSettings_;
    kalvex_trace_settings() = savedTraceSettings_;
    kalvex_current_dir_set("");
  }

  // Starts the modem with `rules` (the rule-file text) and extra options.
  void StartModem(const std::string& rules, std::vector<std::string> extra = {}) {
    modem_ = std::make_unique<ModemProcess>(root_.path(), kCom, rules, std::move(extra));
    ASSERT_TRUE(modem_->WaitReady());
  }
  int Open() { return KALVEX_SessionOpen(("COM" + std::to_string(kCom)).c_str(), "baud=115200;RTS=1;DTR=0"); }

  const SessionSettings savedSessionSettings_ = kalvex_session_settings();
  const KalvexTraceSettings savedTraceSettings_ = kalvex_trace_settings();
  FreshIpcNamespace ns_;
  korvo::testing::ScopedTempRoot root_;
  std::unique_ptr<ModemProcess> modem_;
};

}  // namespace kalvex::testing
