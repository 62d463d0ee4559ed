// Where the tests find the files kept beside the sources: sample configurations, golden files.
#pragma once

#include <filesystem>

namespace korvo::testing {

// The top folder of the sources the tests were built from.
std::filesystem::path SourceFolder();

}  // namespace korvo::testing
