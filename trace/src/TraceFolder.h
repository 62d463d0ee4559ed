// The trace folder on disk: made when missing, and the files of a "<folder>\*.<ext>" pattern.
#pragma once

#include <string>
#include <vector>

// Makes every missing level of the folder (Windows path text, UTF-8); a failure is logged and
// left to the open or zip that follows.
void MakeTraceFolder(const std::string& folder);

// The files (never folders) the pattern matches, each as the pattern's folder text + its name.
std::vector<std::string> FilesMatching(const std::u16string& pattern);
