/*
 * Pins down how ReturnAtBoundary and RunAtBoundary turn a thrown exception into one call of the
 * report callback, plus the given failure value for the former, with nothing escaping even when
 * the callback itself throws.
 */
#include "platform/error/exception_boundary.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace platform::error {
namespace {

struct Told {
  std::string what;
  bool outOfMemory;
};

TEST(ExceptionBoundary, AnExceptionIsToldAndTheFailureValueAnswered) {
  std::vector<Told> told;
  auto report = [&](const CaughtException& caught) { told.push_back({caught.what, caught.outOfMemory}); };

  EXPECT_EQ(ReturnAtBoundary(-1, report, [] { return 7; }), 7);
  EXPECT_EQ(ReturnAtBoundary(-1, report, []() -> int { throw std::runtime_error("broken list"); }), -1);
  EXPECT_EQ(ReturnAtBoundary(-1, report, []() -> int { throw std::bad_alloc(); }), -1);
  // An int carries no what() text, so the report has to supply wording of its own, checked below
  // as told[2].
  EXPECT_EQ(ReturnAtBoundary(-1, report, []() -> int { throw 42; }), -1);
  bool ran = false;
  RunAtBoundary(report, [&] {
    ran = true;
    throw std::logic_error("late");
  });

  EXPECT_TRUE(ran);
  // Five guarded calls, but the one returning 7 reports nothing, hence four entries in call order.
  // ASSERT stops the test before a shorter vector is indexed.
  ASSERT_EQ(told.size(), 4u);
  EXPECT_EQ(told[0].what, "broken list");
  EXPECT_FALSE(told[0].outOfMemory);
  EXPECT_TRUE(told[1].outOfMemory);
  EXPECT_EQ(told[2].what, "an exception of an unknown type");
  EXPECT_EQ(told[3].what, "late");
}

TEST(ExceptionBoundary, AReportThatThrowsIsSilenced) {
  auto report = [](const CaughtException&) { throw std::bad_alloc(); };
  EXPECT_EQ(ReturnAtBoundary(0, report, []() -> int { throw std::runtime_error("x"); }), 0);
  EXPECT_NO_THROW(RunAtBoundary(report, [] { throw std::runtime_error("y"); }));
}

}  // namespace
}  // namespace platform::error
