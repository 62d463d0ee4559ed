// Command-line texts as Windows programs write them: split into arguments by the run time's
// rules (blanks separate, double quotes group, backslashes escape only before a quote).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::process {

std::vector<std::u16string> SplitCommandLine(std::u16string_view commandLine);

// The Linux program that a Windows program name stands for: "X.exe" is the program "X"; a name
// with a folder is looked up there, a bare name in the calling program's folder, then on PATH;
// in each folder a name not there as written is matched without regard to case. Empty when a
// bare name is found in neither: the working folder is never searched, nor are PATH's empty or
// relative entries, which stand for it.
std::string ProgramForImage(std::u16string_view programName);

// "USBPcapCMD.exe" and "usbpcapcmd" name the same image: compared without case and without ".exe".
bool SameImageName(std::string_view a, std::string_view b);

}  // namespace platform::process
