/*
 * Sets the process-wide SIGXFSZ disposition to ignored, which exec preserves.
 */
#include "platform/process/file_size_limit.h"

#include <csignal>

namespace platform::process {

void IgnoreFileSizeLimitSignal() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace platform::process
