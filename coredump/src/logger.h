// The receiver's log: every message goes to the console and to the log file, each preceded by
// the UTC time, but only while logging is on.
#pragma once

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>

namespace cadrelle {

// printf into a std::string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "[y-m-d/h:m:s.ms]       QX_CORE_DUMP:       " for the current UTC time.
std::string TimePrefix();

// The log file's name for a local time: "\Log_QX_CORE_DUMP_" + "_%b_%d_%Y_%I_%M_%S_%p.txt".
std::string LogFileName(const std::tm& localTime);

class Logger {
 public:
  explicit Logger(std::ostream& console) : console_(console) {}
  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  bool enabled() const { return enabled_; }
  void Enable() { enabled_ = true; }
  // Opens the log under "<program folder, lower-cased>\logs\CORE_DUMP", creating the folders.
  // Failure prints the notice and leaves logging to the console alone.
  void OpenLogFile(const std::filesystem::path& programFolder);
  void Close();
  const std::filesystem::path& filePath() const { return filePath_; }

  void Log(const std::string& message);
  std::ostream& console() { return console_; }

 private:
  std::ostream& console_;
  bool enabled_ = false;
  std::FILE* file_ = nullptr;
  std::filesystem::path filePath_;
};

}  // namespace cadrelle
