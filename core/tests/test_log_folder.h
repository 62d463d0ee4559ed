// Every test of this program logs into one private folder, never into the working folder,
// so parallel test runs never share a log.
#pragma once

#include <string>

namespace test_log {

// The folder made for this test program's debug log.
const std::string& Folder();
// Points the process's debug log back at that folder (after a test moved it).
void PointDebugLogAtTestFolder();

}  // namespace test_log
