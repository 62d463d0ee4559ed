// A library for the loader tests to find beside the test program.
extern "C" __attribute__((visibility("default"))) int ProbeAnswer() { return 42; }
