// The library's console and file log: wide printf formats with Windows rules, dropped below
// the debug level, optionally prefixed with a day-first local time stamp.
#pragma once

#include <cstddef>
#include <string>

#include "platform/types.h"

namespace tarnwell {

// Level 1: trace of every request; level 3: errors. The initial debug level is 2.
inline constexpr int kTrace = 1;
inline constexpr int kError = 3;

// -1 when the level is below the debug level (nothing written), else 0.
int LogMessage(int level, bool withTimestamp, const char16_t* format, ...);

// "%02X " per byte, then "\n" unless `end` says otherwise; at level 1 without time stamp.
void LogHex(const BYTE* bytes, std::size_t count, const char16_t* end = u"\n");

// "dd-mm-yyyy hh:mm:ss:mmm " for the given local time.
std::u16string FormatTimestamp(int day, int month, int year, int hour, int minute, int second, int millisecond);

// The request pattern's last step: 1 for exactly S_OK, else logs, keeps the code as the last
// error and returns 0.
int ReportCommandResult(HRESULT result, const char16_t* commandName);

bool OpenLogFile(const char16_t* path);
void CloseLogFile();

}  // namespace tarnwell
