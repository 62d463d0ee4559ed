// A path as the tool's messages show it: in Windows form, as the fields show paths, whatever form
// it was typed or stored in, with its blanks made no-break spaces, so that a message box that
// wraps its text never breaks the path across lines.
#pragma once

#include <string>

namespace quorvane {

// `pathText`: a folder or file as a field, tool.ini or a native path gives it; double quotes
// around or in it are dropped.
std::u16string ShownPath(const std::u16string& pathText);

}  // namespace quorvane
