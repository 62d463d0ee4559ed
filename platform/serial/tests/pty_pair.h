// The pty pair of korvo_test_support under its earlier name, for the tests that still compile
// pty_pair.cpp instead of linking the library; goes when the last of them links it.
#pragma once

#include "platform/fs/tests/temp_root.h"
#include "testing/pty_pair.h"

namespace platform::serial::testing {

using korvo::testing::PtyPair;

}  // namespace platform::serial::testing
