// A test attached to a section of its own (a fresh namespace of named objects per test).
#pragma once

#include <gtest/gtest.h>

#include "segment/kalvex_common.h"
#include "test_namespace.h"

namespace kalvex::testing {

class AttachedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(kalvex_common_init(), 0) << kalvex_init_failure();
  }
  void TearDown() override { kalvex_common_finish(); }

  FreshIpcNamespace ns_;
};

}  // namespace kalvex::testing
