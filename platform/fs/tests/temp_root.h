// The stand-in root of korvo_test_support under its earlier names, for the tests that still
// compile temp_root.cpp instead of linking the library; goes when the last of them links it.
#pragma once

#include "testing/stand_in_root.h"

namespace platform::fs::testing {

using korvo::testing::ScopedEnv;
using korvo::testing::ScopedTempRoot;

}  // namespace platform::fs::testing
