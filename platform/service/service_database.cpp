#include "platform/service/service_database.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <system_error>

#include "platform/error/last_error.h"
#include "platform/service/line_channel.h"
#include "platform/service/scm_paths.h"
#include "platform/text/codec.h"

namespace platform::service::database {
namespace {

std::filesystem::path RecordPath(std::u16string_view name) {
  std::string folded = text::Utf16ToUtf8(name);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return ServicesFolder() / JoinFields({folded});
}

// Serialises changes to the database between processes.
class FolderLock {
 public:
  FolderLock() : fd_(open((ServicesFolder() / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (fd_ >= 0) {
      flock(fd_, LOCK_EX);
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) {
      close(fd_);
    }
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_;
};

std::string Serialize(const ServiceConfig& config) {
  std::ostringstream out;
  out << JoinFields({"name", text::Utf16ToUtf8(config.name)}) << '\n'
      << JoinFields({"display", text::Utf16ToUtf8(config.displayName)}) << '\n'
      << JoinFields({"command", text::Utf16ToUtf8(config.commandLine)}) << '\n'
      << JoinFields({"type", Number(config.serviceType)}) << '\n'
      << JoinFields({"start", Number(config.startType)}) << '\n'
      << JoinFields({"error", Number(config.errorControl)}) << '\n';
  return out.str();
}

}  // namespace

bool IsValidName(std::u16string_view name) {
  if (name.empty() || name.size() > 256) {
    return false;
  }
  for (const char16_t c : name) {
    if (c == u'/' || c == u'\\' || c < 0x20) {
      return false;
    }
  }
  return true;
}

DWORD Create(const ServiceConfig& config) {
  FolderLock lock;
  const std::filesystem::path path = RecordPath(config.name);
  std::error_code error;
  if (std::filesystem::exists(path, error)) {
    return ERROR_SERVICE_EXISTS;
  }
  const std::filesystem::path temporary = path.string() + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << Serialize(config);
    if (!out.flush()) {
      return ERROR_ACCESS_DENIED;
    }
  }
  std::filesystem::rename(temporary, path, error);
  return error ? error::FromErrno(error.value()) : ERROR_SUCCESS;
}

std::optional<ServiceConfig> Find(std::u16string_view name) {
  if (!IsValidName(name)) {
    return std::nullopt;
  }
  std::ifstream in(RecordPath(name), std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  std::map<std::string, std::string> values;
  std::string line;
  while (std::getline(in, line)) {
    const std::vector<std::string> fields = SplitFields(line);
    if (fields.size() == 2) {
      values[fields[0]] = fields[1];
    }
  }
  ServiceConfig config;
  config.name = text::Utf8ToUtf16(values["name"]);
  config.displayName = text::Utf8ToUtf16(values["display"]);
  config.commandLine = text::Utf8ToUtf16(values["command"]);
  config.serviceType = ParseNumber(values["type"]);
  config.startType = ParseNumber(values["start"]);
  config.errorControl = ParseNumber(values["error"]);
  return config;
}

DWORD Remove(std::u16string_view name) {
  FolderLock lock;
  std::error_code error;
  return std::filesystem::remove(RecordPath(name), error) ? ERROR_SUCCESS : ERROR_SERVICE_DOES_NOT_EXIST;
}

}  // namespace platform::service::database
