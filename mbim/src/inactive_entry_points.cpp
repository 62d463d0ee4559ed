#include "mbim/src/exports.h"

// Entry points of an older interface: they do nothing and fail, whatever is passed, and leave
// the last error alone.
namespace {
int NoFunction() { return 0; }
}  // namespace

extern "C" {
int OpenDriver(...) { return NoFunction(); }
int CloseDriver(...) { return NoFunction(); }
int GetPin(...) { return NoFunction(); }
int GetPinList(...) { return NoFunction(); }
int GetSubscriberInformation(...) { return NoFunction(); }
int PIN_Enter(...) { return NoFunction(); }
int PIN_Enable(...) { return NoFunction(); }
int PIN_Disable(...) { return NoFunction(); }
}
