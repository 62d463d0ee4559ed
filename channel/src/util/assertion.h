// How the library stops on a broken invariant (a corrupted pool block, a ring object that
// cannot be opened by name): continuing would corrupt memory that other processes share, so
// the text is written to standard error and the process aborts, as a failed assertion does.
#pragma once

namespace kalvex {

[[noreturn]] void AssertionStop(const char* text);

}  // namespace kalvex
