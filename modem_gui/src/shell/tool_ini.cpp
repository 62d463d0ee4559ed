/*
 * Reads and writes one settings file through the private-profile calls and reports writes that
 * fail. Write turns a failed call into a result with the key and error; CheckWrite puts that
 * result into words with FailureText and shows it. UserAction objects share a depth counter and a
 * told flag with the ToolIni they refer to, which is how several failures in one action lead to a
 * single box. Both are mutable, since the read and write methods are const.
 */
#include "modem_gui/src/shell/tool_ini.h"

#include "modem_gui/src/shell/shown_path.h"

#include <filesystem>
#include <vector>

#include "platform/error/last_error.h"
#include "platform/fs/paths.h"
#include "platform/ini/ini.h"
#include "platform/text/codec.h"

namespace quorvane {

namespace {

struct Default {
  const char16_t* section;
  const char16_t* key;
  const char16_t* value;
};

// In the order they are written; `Network` has no default.
const Default kDefaults[] = {
    {u"configFile", u"version", kVersionText},
    {u"KORVOToolsAppDlg", u"devToolsDialog", u"1"},
    {u"logDialogConfig", u"logPath", u"c:\\logs"},
    {u"logDialogConfig", u"USBPcap", u"1"},
    {u"logDialogConfig", u"BootTrace", u"1"},
    {u"logDialogConfig", u"ScreenRecord", u"0"},
    {u"logDialogConfig", u"USBTrace", u"1"},
    {u"logDialogConfig", u"Driver", u"1"},
    {u"logDialogConfig", u"Event", u"1"},
    {u"logDialogConfig", u"ACPI", u"1"},
    {u"logDialogConfig", u"WWAN", u"1"},
    {u"logDialogConfig", u"bplog", u"1"},
    {u"logDialogConfig", u"Coredump Log", u"0"},
    {u"logDialogConfig", u"bplogSendCommand",
     u"at+xsystrace=0,\"bb_sw=1\",\"bb_sw=sdl:th,tr,st,pr,mo,lt,db,li,gt\",\"oct=4\""},
    {u"logDialogConfig", u"bplogUserEnableTraceLevel", u"false"},
    {u"logDialogConfig", u"bplogIsRunning", u"0"},
    {u"logDialogConfig", u"filePath", u"NULL"},
    {u"logDialogConfig", u"OSFilePath", u"NULL"},
    {u"logDialogConfig", u"cmdLogPath", u"NULL"},
    {u"logDialogConfig", u"isStart", u"0"},
    {u"logDialogConfig", u"traceviewLog", u"0"},
    {u"logDialogConfig", u"oCamPath", u"C:\\Program Files (x86)\\oCam\\oCam.exe"},
    {u"devToolsDialog", u"atConfig", u""},
    {u"inforDialog", u"atPort", u"NULL"},
    {u"IMEIConfigDialog", u"privateKey", u""},
    {u"IMEIConfigDialog", u"SIMLOCK", u"0"},
    {u"IMEIConfigDialog", u"block", u""},
    {u"IMEIConfigDialog", u"unlockCode", u""},
    {u"modemLog", u"UnlockAfterProgramme", u"1"},
};

// Must stay above the 29 characters of kVersionText plus the terminator: a cut value would never
// equal it, and the file would count as outdated at each start.
constexpr unsigned kVersionCapacity = 80;

}  // namespace

std::u16string ToolIni::Read(const char16_t* section, const char16_t* key, unsigned capacity,
                             const char16_t* fallback) const {
  // A capacity of 0 still gets one character, so the reader has room for the terminator.
  std::vector<char16_t> buffer(capacity == 0 ? 1 : capacity, u'\0');
  const DWORD length = platform::ini::GetPrivateProfileString(section, key, fallback, buffer.data(),
                                                              static_cast<DWORD>(buffer.size()), path_.c_str());
  return std::u16string(buffer.data(), length);
}

// Blanks, one optional sign and then digits are taken, and the first other character ends the
// number: " -12x" gives -12, and "x12" gives 0.
int ToolIni::ReadNumber(const char16_t* section, const char16_t* key, unsigned capacity) const {
  const std::u16string text = Read(section, key, capacity);
  std::size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  long long value = 0;
  while (i < text.size() && text[i] >= u'0' && text[i] <= u'9' && value < 0x7fffffff) value = value * 10 + (text[i++] - u'0');
  return static_cast<int>(negative ? -value : value);
}

IniWriteResult ToolIni::Write(const char16_t* section, const char16_t* key, const std::u16string& value) const {
  if (platform::ini::WritePrivateProfileString(section, key, value.c_str(), path_.c_str()) != 0) return {key, 0};
  const DWORD error = platform::error::GetLastError();
  // An error of 0 would make the result read as a success, so a failed call without a last error
  // gets a general one.
  return {key, error != 0 ? error : ERROR_GEN_FAILURE};
}

IniWriteResult ToolIni::WriteDefaults() const {
  for (const Default& entry : kDefaults) {
    // Entries written before a failing one stay in the file; nothing is rolled back.
    IniWriteResult result = Write(entry.section, entry.key, entry.value);
    if (!result) return result;
  }
  return {};
}

bool ToolIni::IsCurrentVersion() const {
  // The existence test comes first, so a missing file is not read. The text must match exactly, so
  // a newer version's file is not current either.
  return std::filesystem::exists(platform::fs::ToNativePath(path_)) &&
         Read(u"configFile", u"version", kVersionCapacity) == kVersionText;
}

std::u16string ToolIni::FailureText(const IniWriteResult& failure) const {
  // Trailing line breaks are removed below, as they would split the sentence before the error
  // number.
  std::u16string reason = platform::error::MessageText(failure.error);
  while (!reason.empty() && (reason.back() == u'\n' || reason.back() == u'\r')) reason.pop_back();
  return u"Could not write " + failure.key + u" to " + ShownPath(path_) + u": " + reason +
         u" (error " + platform::text::Utf8ToUtf16(std::to_string(failure.error)) + u")";
}

bool ToolIni::CheckWrite(const IniWriteResult& result, IDesktop& desktop, const std::u16string& lead) const {
  if (result) return true;
  // Inside an action the first failure sets the flag and is shown; later ones return false without
  // a box. At depth 0 the flag is not consulted.
  if (actionDepth_ > 0) {
    if (toldInAction_) return false;
    toldInAction_ = true;
  }
  desktop.Message(lead + FailureText(result), u"Quorvane", MessageButtons::kOk);
  return false;
}

ToolIni::UserAction::UserAction(const ToolIni& ini) : ini_(ini) {
  // Only the outermost action clears the flag, taking the depth from 0 to 1. A nested one goes
  // from 1 to 2 and keeps it, so a failure already told is not told again.
  if (ini_.actionDepth_++ == 0) ini_.toldInAction_ = false;
}

ToolIni::UserAction::~UserAction() { --ini_.actionDepth_; }

}  // namespace quorvane
