// For the tests that compile this file instead of linking korvo_test_support.
#include "testing/stand_in_root.cpp"
