#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/last_error.h"
#include "platform/fs/file.h"
#include "platform/ini/ini.h"
#include "platform/ini/profile_file.h"
#include "platform/ini/profile_text.h"
#include "platform/text/codec.h"

namespace platform::ini {
namespace {

std::string Narrow(const char16_t* text) { return text::Utf16ToUtf8(std::u16string_view(text)); }

bool HoldsLineBreak(const char16_t* text) {
  return text != nullptr && std::u16string_view(text).find_first_of(u"\r\n") != std::u16string_view::npos;
}

// Copies as much of `value` as fits with its terminator; the count copied, size - 1 when cut.
DWORD CopyValue(std::u16string_view value, char16_t* buffer, DWORD size) {
  const std::size_t copied = value.size() < size ? value.size() : size - 1;
  value.copy(buffer, copied);
  buffer[copied] = u'\0';
  return static_cast<DWORD>(copied);
}

// Copies names, each terminated, and the closing terminator; size - 2 when the list is cut.
DWORD CopyList(const std::vector<std::string_view>& names, char16_t* buffer, DWORD size) {
  if (size < 2) {
    buffer[0] = u'\0';
    return 0;
  }
  std::u16string list;
  for (const std::string_view name : names) {
    list += text::Utf8ToUtf16(name);
    list += u'\0';
  }
  if (list.size() + 1 <= size) {
    list.copy(buffer, list.size());
    buffer[list.size()] = u'\0';
    return static_cast<DWORD>(list.size());
  }
  list.copy(buffer, size - 2);
  buffer[size - 2] = u'\0';
  buffer[size - 1] = u'\0';
  return size - 2;
}

std::u16string DefaultText(const char16_t* defaultValue) {
  std::u16string text = defaultValue != nullptr ? std::u16string(defaultValue) : std::u16string();
  text.erase(text.find_last_not_of(u' ') + 1);
  return text;
}

// The file's value of the key, or nullopt with the last error saying why none was found.
std::optional<std::u16string> ReadValue(const char16_t* appName, const char16_t* keyName, const char16_t* fileName) {
  std::string content;
  if (const DWORD read = ReadProfileFile(ProfilePath(fileName), &content); read != ERROR_SUCCESS) {
    error::SetLastError(read);
    return std::nullopt;
  }
  const std::optional<std::string_view> value = FindValue(ParseProfile(content), Narrow(appName), Narrow(keyName));
  if (!value) {
    error::SetLastError(ERROR_FILE_NOT_FOUND);
    return std::nullopt;
  }
  error::SetLastError(ERROR_SUCCESS);
  return text::Utf8ToUtf16(Unquoted(*value));
}

// What a write makes of the file as it is now.
struct PlannedWrite {
  DWORD readError = ERROR_SUCCESS;    // the read failed: the write fails with this
  bool missing = false;               // the file is not there yet
  std::optional<std::string> content;  // the file's new text; none when nothing changes
};

PlannedWrite PlanWrite(const std::string& path, const char16_t* appName, const char16_t* keyName,
                       const char16_t* string) {
  std::string content;
  const DWORD read = ReadProfileFile(path, &content);
  const bool missing = read == ERROR_FILE_NOT_FOUND;
  if (read != ERROR_SUCCESS && !missing) {
    return {read, false, std::nullopt};
  }
  if (missing && (keyName == nullptr || string == nullptr)) {
    // Nothing to delete in a file that is not there; deleting does not create it.
    return {ERROR_SUCCESS, true, std::nullopt};
  }
  std::string changed;
  if (keyName == nullptr) {
    changed = WithoutSection(content, Narrow(appName));
  } else if (string == nullptr) {
    changed = WithoutEntry(content, Narrow(appName), Narrow(keyName));
  } else {
    changed = WithEntry(content, Narrow(appName), Narrow(keyName), Narrow(string));
  }
  if (changed == content && !missing) {
    return {ERROR_SUCCESS, false, std::nullopt};
  }
  return {ERROR_SUCCESS, missing, std::move(changed)};
}

// The write's answer when the plan ends it (a failed read, or nothing to change); none when the
// file must be written.
std::optional<BOOL> Settled(const PlannedWrite& plan) {
  if (plan.readError != ERROR_SUCCESS) {
    error::SetLastError(plan.readError);
    return 0;
  }
  if (!plan.content) {
    error::SetLastError(ERROR_SUCCESS);
    return 1;
  }
  return std::nullopt;
}

}  // namespace

DWORD GetPrivateProfileString(const char16_t* appName, const char16_t* keyName, const char16_t* defaultValue,
                              char16_t* returnedString, DWORD size, const char16_t* fileName) {
  if (returnedString == nullptr || size == 0 || fileName == nullptr) {
    error::SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (appName == nullptr || keyName == nullptr) {
    std::string content;
    const DWORD read = ReadProfileFile(ProfilePath(fileName), &content);
    error::SetLastError(read);
    const std::vector<ProfileLine> lines = ParseProfile(content);
    return CopyList(appName == nullptr ? SectionNames(lines) : KeyNames(lines, Narrow(appName)), returnedString,
                    size);
  }
  const std::optional<std::u16string> value = ReadValue(appName, keyName, fileName);
  return CopyValue(value ? *value : DefaultText(defaultValue), returnedString, size);
}

UINT GetPrivateProfileInt(const char16_t* appName, const char16_t* keyName, int defaultValue,
                          const char16_t* fileName) {
  if (appName == nullptr || keyName == nullptr || fileName == nullptr) {
    error::SetLastError(ERROR_INVALID_PARAMETER);
    return static_cast<UINT>(defaultValue);
  }
  const std::optional<std::u16string> value = ReadValue(appName, keyName, fileName);
  if (!value) {
    return static_cast<UINT>(defaultValue);
  }
  std::u16string_view digits(*value);
  const bool negative = !digits.empty() && digits.front() == u'-';
  if (!digits.empty() && (digits.front() == u'-' || digits.front() == u'+')) {
    digits.remove_prefix(1);
  }
  UINT number = 0;  // wraps as the 32-bit result does
  for (const char16_t unit : digits) {
    if (unit < u'0' || unit > u'9') {
      break;
    }
    number = number * 10u + static_cast<UINT>(unit - u'0');
  }
  return negative ? 0u - number : number;
}

BOOL WritePrivateProfileString(const char16_t* appName, const char16_t* keyName, const char16_t* string,
                               const char16_t* fileName) {
  if (appName == nullptr && keyName == nullptr && string == nullptr) {
    return 0;
  }
  if (appName == nullptr || fileName == nullptr || HoldsLineBreak(appName) || HoldsLineBreak(keyName) ||
      HoldsLineBreak(string)) {
    error::SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::string path = ProfilePath(fileName);
  // Whether anything changes is known without the writers' turn: a call that changes nothing
  // answers at once, also where no turn can be taken (a folder we may read but not write).
  if (const std::optional<BOOL> answer = Settled(PlanWrite(path, appName, keyName, string))) {
    return *answer;
  }
  // Writers take turns, so none loses another's change between the read and the rename: the
  // file is read again under the turn and the change made to what it holds now.
  const ProfileWriteTurn turn(path);
  if (turn.error() != ERROR_SUCCESS) {
    error::SetLastError(turn.error());
    return 0;
  }
  const PlannedWrite plan = PlanWrite(path, appName, keyName, string);
  if (const std::optional<BOOL> answer = Settled(plan)) {
    return *answer;
  }
  // The rename would replace a read-only file too; Windows refuses to write one.
  if (!plan.missing && (fs::GetFileAttributes(path) & FILE_ATTRIBUTE_READONLY) != 0) {
    error::SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  if (const DWORD written = turn.Replace(*plan.content); written != ERROR_SUCCESS) {
    error::SetLastError(written);
    return 0;
  }
  error::SetLastError(ERROR_SUCCESS);
  return 1;
}

}  // namespace platform::ini
