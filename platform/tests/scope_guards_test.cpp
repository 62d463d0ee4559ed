/*
 * Checks the ownership rules of ScopedHandle and ScopeExit by counting how often a cleanup really
 * happens. The handle tests wrap an object whose destructor raises a counter, run one action on
 * the guard, and compare the counter while the guard is alive and again after its scope has ended.
 * The exit tests do the same with a lambda that raises a counter. Both parameterised suites
 * declare their counter outside the inner block, because the cleanup writes to it when that block
 * ends.
 */
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "platform/error/last_error.h"
#include "platform/scope_exit.h"
#include "platform/scoped_handle.h"

namespace platform {
namespace {

// A kernel object that counts how often it was closed (CloseHandle deletes it).
class CountedObject : public KernelObject {
 public:
  // Keeps a reference, so the counter must outlive the object; the tests declare it before the
  // guard.
  explicit CountedObject(int& closes) : closes_(closes) {}
  ~CountedObject() override { ++closes_; }

 private:
  int& closes_;
};

// One row of the handle table: what to do to a full guard, and the close counts expected before
// and after the guard is destroyed.
struct HandleCase {
  const char* what;
  // Acts on a guard that holds the counted object; may hand back a handle it took out of the guard.
  std::function<HANDLE(ScopedHandle&)> act;
  // Differs from closesAfterScope only when the guard's own destructor is what closes the handle,
  // as in the "left alone" row with 0 and then 1.
  int closesAfterAct;
  int closesAfterScope;
};

class ScopedHandleTest : public ::testing::TestWithParam<HandleCase> {};

TEST_P(ScopedHandleTest, ClosesExactlyOnceWhereItShould) {
  const HandleCase& c = GetParam();
  int closes = 0;
  HANDLE kept = nullptr;
  {
    ScopedHandle guard(new CountedObject(closes));
    kept = c.act(guard);
    // Read while the guard still exists, which tells an early close from one made by the
    // destructor.
    EXPECT_EQ(closes, c.closesAfterAct) << c.what;
  }
  EXPECT_EQ(closes, c.closesAfterScope) << c.what;
  // A non-null handle means the action took ownership away from the guard. Closing it here must
  // succeed and bring the count to exactly 1, which also shows that the guard had not closed it.
  if (kept != nullptr) {
    EXPECT_TRUE(CloseHandle(kept));
    EXPECT_EQ(closes, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Guards, ScopedHandleTest,
                         ::testing::Values(HandleCase{"left alone", [](ScopedHandle&) -> HANDLE { return nullptr; }, 0,
                                                      1},
                                           HandleCase{"released", [](ScopedHandle& g) { return g.release(); }, 0, 0},
                                           HandleCase{"reset",
                                                      [](ScopedHandle& g) -> HANDLE {
                                                        g.reset();
                                                        return nullptr;
                                                      },
                                                      1, 1},
                                           HandleCase{"closed early",
                                                      [](ScopedHandle& g) -> HANDLE {
                                                        // The later count of 1 shows that a successful Close
                                                        // leaves the guard nothing to close again.
                                                        EXPECT_TRUE(g.Close());
                                                        return nullptr;
                                                      },
                                                      1, 1},
                                           HandleCase{"refilled through put",
                                                      [](ScopedHandle& g) -> HANDLE {
                                                        *g.put() = nullptr;
                                                        return nullptr;
                                                      },
                                                      1, 1},
                                           HandleCase{"moved into a shorter-lived guard",
                                                      [](ScopedHandle& g) -> HANDLE {
                                                        // The inner guard dies when the lambda returns, so
                                                        // the close is already counted there, and the
                                                        // emptied outer guard must not add a second one.
                                                        ScopedHandle other(std::move(g));
                                                        return nullptr;
                                                      },
                                                      1, 1},
                                           HandleCase{"moved out to the caller",
                                                      [](ScopedHandle& g) {
                                                        ScopedHandle other;
                                                        // Covers move assignment into an empty guard;
                                                        // release then hands the handle on, so neither guard
                                                        // may close it.
                                                        other = std::move(g);
                                                        return other.release();
                                                      },
                                                      0, 0}),
                         [](const ::testing::TestParamInfo<HandleCase>& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so "moved into a shorter-lived guard" becomes
                           // "moved_into_a_shorter_lived_guard". A new label with other
                           // punctuation would need another replacement here.
                           std::string name = info.param.what;
                           for (char& ch : name) {
                             if (ch == ' ' || ch == '-') ch = '_';
                           }
                           return name;
                         });

TEST(ScopedHandle, AssigningOverAHeldHandleClosesTheOldOneOnly) {
  int first = 0;
  int second = 0;
  {
    ScopedHandle guard(new CountedObject(first));
    // The temporary dies at the end of this statement, so second stays 0 only if the move emptied
    // it.
    guard = ScopedHandle(new CountedObject(second));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
  }
  EXPECT_EQ(second, 1);
}

TEST(ScopedHandle, ClosingAnEmptyGuardFailsAsCloseHandleDoes) {
  ScopedHandle empty;
  EXPECT_FALSE(empty);
  // Resets the error first, so that the code checked below can only come from Close.
  error::SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(empty.Close());
  EXPECT_EQ(error::GetLastError(), ERROR_INVALID_HANDLE);
}

struct ExitCase {
  const char* what;
  bool dismiss;
  bool moveAway;
  int runs;
};

class ScopeExitTest : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ScopeExitTest, RunsTheActionOnceUnlessDismissed) {
  const ExitCase& c = GetParam();
  int runs = 0;
  {
    ScopeExit action([&runs] { ++runs; });
    if (c.moveAway) {
      ScopeExit moved(std::move(action));
      EXPECT_EQ(runs, 0);
    }
    // After a move the action has already run at the end of the inner block, so dismissing the
    // moved-from guard must leave the count at 1.
    if (c.dismiss) action.Dismiss();
    EXPECT_EQ(runs, c.moveAway ? 1 : 0) << c.what;
  }
  EXPECT_EQ(runs, c.runs) << c.what;
}

// No name generator is given, so GoogleTest numbers these cases and the labels appear only in
// failure messages.
INSTANTIATE_TEST_SUITE_P(Guards, ScopeExitTest,
                         ::testing::Values(ExitCase{"at scope end", false, false, 1},
                                           ExitCase{"dismissed", true, false, 0},
                                           ExitCase{"moved, then the moved-from one dismissed", true, true, 1},
                                           ExitCase{"moved, runs where the move went", false, true, 1}));

}  // namespace
}  // namespace platform
