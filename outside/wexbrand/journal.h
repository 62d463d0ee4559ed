// The stand-in's journal, <root>/wexbrand/journal.log: one line per call or delivered
// callback, its fields TAB-separated, a field's own tabs and line breaks written as \t, \n
// and \r.
#pragma once

#include <string>
#include <vector>

namespace wexbrand {

// One write per line with O_APPEND, so a reader never sees half a line.
void Journal(const std::vector<std::string>& fields);

}  // namespace wexbrand
