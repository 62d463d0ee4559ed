/*
 * Builds timestamped lines and writes them to the console and, once OpenLogFile has succeeded, to
 * a file as well. Log drops messages until Enable is called, and it flushes both targets each
 * time, so earlier lines are already handed over if the program ends abruptly.
 */
#include "coredump/src/logger.h"

#include <cstdarg>
#include <ctime>
#include <system_error>

#include <chrono>

#include "platform/fs/output_file.h"
#include "platform/fs/paths.h"

namespace cadrelle {

std::string Format(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  // The first vsnprintf only measures and uses up its argument list, so the second pass needs this
  // copy. An empty result or a formatting error gives an empty string.
  va_list again;
  va_copy(again, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

std::string TimePrefix() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto milliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  // The fields are not padded: 09:05:03 and 7 ms prints as 9:5:3.7.
  return Format("[%d-%d-%d/%d:%d:%d.%d]       QX_CORE_DUMP:       ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(milliseconds));
}

std::string LogFileName(const std::tm& localTime) {
  char suffix[128];
  const std::size_t length = std::strftime(suffix, sizeof suffix, "_%b_%d_%Y_%I_%M_%S_%p.txt", &localTime);
  return "\\Log_QX_CORE_DUMP_" + std::string(suffix, length);
}

Logger::~Logger() { Close(); }

void Logger::OpenLogFile(const std::filesystem::path& programFolder) {
  // The folder text is lower-cased as the system has it; the path layer finds the real
  // spelling of the parts that exist.
  std::string folder = programFolder.string();
  // Only ASCII letters change; the bytes of other UTF-8 characters stay as they are.
  for (char& c : folder) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  folder += "\\logs\\CORE_DUMP";
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const std::string windowsPath = folder + LogFileName(local);
  std::error_code ignored;
  // An error here is ignored because it shows up below, when the file cannot be created.
  std::filesystem::create_directories(platform::fs::ToNativePath(folder), ignored);
  filePath_ = platform::fs::ToNativePath(windowsPath);
  // Never through a link nor into a FIFO or another user's file: the program folder may be shared.
  file_ = platform::fs::CreateOutputFile(filePath_, platform::fs::OutputAccess::kReadWrite);
  if (file_ == nullptr) {
    console_ << Format("NOTICE: Error opening log file %s\n", windowsPath.c_str()) << std::flush;
  }
}

void Logger::Close() {
  if (file_ != nullptr) std::fclose(file_);
  // Clearing the pointer lets the destructor call Close again after an explicit Close.
  file_ = nullptr;
}

void Logger::Log(const std::string& message) {
  if (!enabled_) return;
  const std::string line = TimePrefix() + message;
  console_ << line << std::flush;
  if (file_ != nullptr) {
    std::fputs(line.c_str(), file_);
    std::fflush(file_);
  }
}

}  // namespace cadrelle
