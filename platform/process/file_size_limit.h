// A file-size limit (ulimit -f, RLIMIT_FSIZE) ends a program with SIGXFSZ at the first write past
// it. Windows has no such signal: there a write that does not fit fails, and the program handles
// it as it handles a full disk. Every program of the suite calls this first thing in main, so a
// write past the limit fails with EFBIG instead. Programs it starts inherit the setting.
#pragma once

namespace platform::process {

void IgnoreFileSizeLimitSignal();

}  // namespace platform::process
