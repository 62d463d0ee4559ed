// For the tests that compile this file instead of linking korvo_test_support.
#include "testing/pty_pair.cpp"
