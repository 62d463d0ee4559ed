/*
 * Stores each service as a small text record of key and value lines, in a file named after the
 * service. Create and Remove go through ChangeDatabase, which opens the folder, takes the lock and
 * runs the change; Find reads without the lock and relies on records being replaced whole. A
 * refused folder ends here as an error code or an empty result, not as an exception to the caller.
 */
#include "platform/service/service_database.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>

#include "platform/error/last_error.h"
#include "platform/fs/lock_file.h"
#include "platform/fs/temporary_files.h"
#include "platform/service/line_channel.h"
#include "platform/service/scm_paths.h"
#include "platform/text/codec.h"

namespace platform::service::database {
namespace {

// Folds only the ASCII letters, so "Spooler" and "SPOOLER" share one record, while names differing
// in the case of an accented letter do not. Create, Find and Remove must all use it to reach the
// same file.
std::string RecordName(std::u16string_view name) {
  std::string folded = text::Utf16ToUtf8(name);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return JoinFields({folded});
}

void Refused(const fs::UnsafeFolderError& refusal) { std::fprintf(stderr, "service database: %s\n", refusal.what()); }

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

// Runs `change` on the services folder while holding the database's lock, so changes are made
// one process at a time; never without the lock (its file error when it cannot be taken).
DWORD ChangeDatabase(const std::function<DWORD(const fs::CheckedFolder& folder)>& change) {
  try {
    // Declared before the lock, so the lock is released first, while the folder is still open.
    const fs::CheckedFolder folder = OpenServicesFolder();
    const fs::HeldLockFile lock(folder.fd(), ".lock");
    if (lock.error() != 0) {
      return error::FromErrno(lock.error());
    }
    return change(folder);
  } catch (const fs::UnsafeFolderError& refusal) {
    Refused(refusal);
    return ERROR_ACCESS_DENIED;
  }
}

}  // namespace

// Counts UTF-16 units, so a character stored as a surrogate pair uses two of the 256. Separators
// are refused because the name becomes a file name.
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
  return ChangeDatabase([&config](const fs::CheckedFolder& folder) -> DWORD {
    const std::string record = RecordName(config.name);
    struct stat existing {};
    // The check and the write below happen under one lock, so two processes cannot both find the
    // name free. A symbolic link of that name counts as an existing record.
    if (fstatat(folder.fd(), record.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
      return ERROR_SERVICE_EXISTS;
    }
    const int failure = fs::ReplaceFileAt(folder.fd(), record, Serialize(config), {});
    return failure != 0 ? error::FromErrno(failure) : ERROR_SUCCESS;
  });
}

std::optional<ServiceConfig> Find(std::u16string_view name) {
  if (!IsValidName(name)) {
    return std::nullopt;
  }
  std::optional<std::string> content;
  try {
    content = OpenServicesFolder().ReadFile(RecordName(name));
    if (!content) {
      return std::nullopt;
    }
  } catch (const fs::UnsafeFolderError& refusal) {
    Refused(refusal);
    return std::nullopt;
  }
  std::map<std::string, std::string> values;
  std::istringstream in(*content);
  std::string line;
  while (std::getline(in, line)) {
    const std::vector<std::string> fields = SplitFields(line);
    // Lines without exactly two fields are skipped, and a repeated key keeps its last value.
    if (fields.size() == 2) {
      values[fields[0]] = fields[1];
    }
  }
  ServiceConfig config;
  // A missing key reads as an empty string, because the map's operator[] inserts one.
  config.name = text::Utf8ToUtf16(values["name"]);
  config.displayName = text::Utf8ToUtf16(values["display"]);
  config.commandLine = text::Utf8ToUtf16(values["command"]);
  config.serviceType = ParseNumber(values["type"]);
  config.startType = ParseNumber(values["start"]);
  config.errorControl = ParseNumber(values["error"]);
  return config;
}

DWORD Remove(std::u16string_view name) {
  return ChangeDatabase([name](const fs::CheckedFolder& folder) -> DWORD {
    return unlinkat(folder.fd(), RecordName(name).c_str(), 0) == 0 ? ERROR_SUCCESS : ERROR_SERVICE_DOES_NOT_EXIST;
  });
}

}  // namespace platform::service::database
