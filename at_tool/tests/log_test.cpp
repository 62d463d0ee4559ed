// The log's time stamp and line rules.
#include <gtest/gtest.h>

#include <ctime>

#include "at_tool/src/hobrin_log.h"
#include "fake_kalvex.h"

namespace dobrisk {
namespace {

// Checks log stamps against fixed moments and whole log lines against an in-memory log with a
// fixed clock. Utc builds each moment from calendar parts through timegm, so the time zone of the
// machine running the test has no effect.
std::chrono::system_clock::time_point Utc(int year, int month, int day, int hour, int minute, int second, int ms) {
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  return std::chrono::system_clock::from_time_t(timegm(&parts)) + std::chrono::milliseconds(ms);
}

struct StampCase {
  std::chrono::system_clock::time_point utc;
  std::uint32_t uptime;
  const char* expected;
};

TEST(LogStamp, ShiftsEightHoursAndRollsTheDate) {
  // The hour is shifted by eight and the carry runs through day, month and year: 23:30 on 14 March
  // becomes 7:30 on the 15th. No field is padded with zeros, so 7 ms prints as ".7".
  const StampCase cases[] = {
      {Utc(2026, 12, 17, 8, 5, 9, 7), 42, "2026-12-17 16:5:9.7 (ms: 42)  "},
      {Utc(2026, 3, 14, 23, 30, 0, 250), 1, "2026-3-15 7:30:0.250 (ms: 1)  "},
      {Utc(2026, 4, 30, 16, 0, 0, 0), 0, "2026-5-1 0:0:0.0 (ms: 0)  "},
      {Utc(2026, 2, 28, 20, 1, 2, 999), 7, "2026-3-1 4:1:2.999 (ms: 7)  "},
      {Utc(2026, 12, 31, 23, 59, 59, 1), 9, "2027-1-1 7:59:59.1 (ms: 9)  "},
  };
  for (const StampCase& c : cases) EXPECT_EQ(FormatStamp(c.utc, c.uptime), c.expected);
}

TEST(LogLines, EachLineGetsItsStampAndTheErrorSuffix) {
  testing::FakeRun run;
  HOBRIN_log_message(run.context().log, kLevelError, "  - ", "first %d\nsecond", 1);
  // The text goes in as an argument, so its "%d" must come out unchanged. The leading CR LF makes
  // a stamped line of its own, while the final one opens no further line.
  HOBRIN_log_message(run.context().log, kLevelDetail, "  < ", "%s", "\r\nOK 100%d\r\n");
  // Neither this level nor the empty text below may leave a line in the log.
  HOBRIN_log_message(run.context().log, 3, "", "above the error level");
  HOBRIN_log_message(run.context().log, kLevelInfo, "", "%s", "");
  const std::string stamp = FormatStamp(testing::FakeRun::FixedClock().utcNow(), 1234);
  EXPECT_EQ(run.Log(), stamp + "  - first 1 ### ERROR ###\n" +
                           stamp + "  - second ### ERROR ###\n" +
                           stamp + "  < \r\n" +
                           stamp + "  < OK 100%d\r\n");
}

}  // namespace
}  // namespace dobrisk
