// The command lines of the operating-system capture's batch files, "OSLogStart.bat" and
// "OSLogStop.bat", as texts in order: pure functions of the ticked items and the folders, so the
// files can be checked line by line.
#pragma once

#include <string>
#include <vector>

namespace quorvane {

struct OsStartItems {
  bool driver = false;
  bool usbTrace = false;
  bool acpi = false;
  bool bootTrace = false;
  bool usbPcap = false;
};

struct OsStopItems {
  bool events = false;
  bool acpi = false;
  bool usbTrace = false;
  bool bootTrace = false;
  bool usbPcap = false;
  bool driver = false;
  bool packageLogs = false;
  bool zipPassword = false;
};

// The variable the stop batch reads the archive's password from; the password itself is never
// written into the file.
inline constexpr const char* kZipPasswordVariable = "QUORVANE_ZIP_PASSWORD";

// `osFolder` is O (quoted), `programFolder` is C (unquoted). `traceView`: the hidden TraceView
// option's line, when it is ticked.
std::vector<std::u16string> StartBatchLines(const OsStartItems& items, const std::u16string& osFolder,
                                            const std::u16string& programFolder, const std::u16string& traceView = {});
// `osFolder` is O and `logFolder` is L, both quoted.
std::vector<std::u16string> StopBatchLines(const OsStopItems& items, const std::u16string& osFolder,
                                           const std::u16string& logFolder, const std::u16string& traceView = {});
// The WWAN trace's start command, run directly rather than through the batch.
std::u16string WwanStartCommand(const std::u16string& osFolder);

// A folder text as a batch line must hold it: a percent sign is doubled, so that a folder name
// is never read as a variable reference.
std::u16string BatchLiteral(const std::u16string& text);

}  // namespace quorvane
