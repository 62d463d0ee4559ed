// log.txt, which the AT tool Dobrisk writes afresh in its working folder at every run: what the
// desktop tool reads back after starting it.
#pragma once

#include <string>

namespace quorvane {

// The whole of <folder>\log.txt into `log`; false when it cannot be read, or is not a regular
// file of the user's own (another user may have made it first in a shared folder).
bool ReadDobriskLog(const std::u16string& folder, std::string* log);

// The modem answered OK: the log holds "< OK".
bool LogHoldsOk(const std::string& log);

}  // namespace quorvane
