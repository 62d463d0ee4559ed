// One line of the debug log, as Parvell::OutputDebug writes it:
//   #<date>\t<time>\t<pid>~<tid>\t<module>\t<level>\t<source file>\t<line>\t<function>\t<message>##\r\n
// The date is yyyy-mm-dd and the time hh:mm:ss.mmm, both local; the source file is written
// without its folders.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "Mendrake/Mendrake_export.h"

struct MENDRAKE_EXPORT DebugLogLine {
  // "#<date>\t<time>\t" for the years 1000 to 9999; other years change its width.
  static constexpr std::size_t kTimeWidth = 25;
  // Room for the time text of any year.
  static constexpr std::size_t kTimeCapacity = 64;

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
  // The two halves of StampNow: the log reads the time only once it holds its lock, so that
  // its lines stay in the order of their times.
  void StampTime();
  void StampCaller();

  std::string Format() const;
  // "#<date>\t<time>\t" into `buffer` (kTimeCapacity bytes); its length.
  std::size_t WriteTime(char* buffer) const;
  // Everything after the time: "<pid>~<tid>\t<module>...<message>##\r\n".
  void AppendAfterTime(std::string& text) const;
};

// "Error" for 1, "Warning" for 2, "Trace" for 3, "Off" for any other level.
MENDRAKE_EXPORT const char* DebugLevelText(int level);
// The file name and extension of a Windows or POSIX path.
MENDRAKE_EXPORT std::string_view FileNameOfPath(std::string_view path);
