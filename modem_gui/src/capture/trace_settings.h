// The modem trace settings as the configuration file keeps them: the default trace command and
// the split size choices.
#pragma once

#include <string>

namespace quorvane {

// The trace command used whenever the level choice is DEFAULT.
extern const char16_t* const kDefaultTraceCommand;

// The TraceAppLogSize value (kilobytes) of the split size choice's index; the first for an
// index out of range.
std::u16string SplitSizeValue(int index);

}  // namespace quorvane
