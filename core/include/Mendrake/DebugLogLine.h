// One line of the debug log, as Parvell::OutputDebug writes it:
//   #<date>\t<time>\t<pid>~<tid>\t<module>\t<level>\t<source file>\t<line>\t<function>\t<message>##\r\n
// The date is yyyy-mm-dd and the time hh:mm:ss.mmm, both local; the source file is written
// without its folders.
#pragma once

#include <string>
#include <string_view>

#include "Mendrake/Mendrake_export.h"

struct MENDRAKE_EXPORT DebugLogLine {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
  unsigned processId = 0;
  unsigned threadId = 0;
  const char* module = nullptr;  // null is written as empty text
  int level = 0;
  const char* sourcePath = nullptr;
  int line = 0;
  const char* function = nullptr;
  std::string_view message;

  // The local date and time of now, with the calling process and thread.
  void StampNow();
  std::string Format() const;
};

// "Error" for 1, "Warning" for 2, "Trace" for 3, "Off" for any other level.
MENDRAKE_EXPORT const char* DebugLevelText(int level);
// The file name and extension of a Windows or POSIX path.
MENDRAKE_EXPORT std::string_view FileNameOfPath(std::string_view path);
