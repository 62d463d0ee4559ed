// The trace file's name and creation.
#pragma once

#include <cstdio>
#include <string>

namespace kalvex::trace {

// Creates "kalvex_trc.log" in the library directory `dir` (Windows form), or the first
// "kalvex_trc<N>.log" that does not exist, N up to 9,999,999 (the last name is then reused).
// A name that exists in any form, a link (dangling or not) included, is passed over, and the file
// is created exclusively without following links, so a link planted under the next name never
// makes the trace land elsewhere. `name` receives the name used; null when nothing was opened.
std::FILE* CreateTraceFile(const std::string& dir, std::string& name);

}  // namespace kalvex::trace
