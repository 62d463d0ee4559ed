/*
 * Sets the custom database folder for one run and restores the previous value, even across a kill.
 * The constructor of CustomDatabaseForTheRun writes the record, then changes config.xml, then
 * keeps the record in memory; its destructor undoes the change through TakeBack.
 * TakeBackTheSettingOfAKilledRun does the same from the record file when the process that wrote it
 * is gone. The order matters: the record must exist before config.xml changes and go only after it
 * is restored.
 */
#include "RunSetting.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "Mendrake/CConfigParser.h"
#include "Mendrake/Parvell.h"
#include "platform/fs/input_file.h"
#include "platform/fs/parent_folder.h"
#include "platform/fs/paths.h"
#include "platform/fs/temporary_files.h"
#include "platform/owned_fd.h"
#include "platform/text/codec.h"
#include "platform/xml/xml.h"

namespace Korvo::Ostrand::Varnholtapp {
namespace {

constexpr char16_t kRecordName[] = u"CustomFirmwareDatabase.run.xml";
constexpr char16_t kRootName[] = u"RunSetting";

void Log(int level, const char* function, int line, const std::string& text) {
  Parvell::OutputDebug(level, "Mendrake.dll", function, __FILE__, line, "%s", text.c_str());
}

std::string Utf8(std::u16string_view text) { return platform::text::Utf16ToUtf8(text); }

std::filesystem::path RecordPath() {
  return platform::fs::ToNativePath(CConfigParser::GetInstance()->GetConfigFolder() + kRecordName);
}

// Only a regular file of this user, never through a link: a record is what config.xml is
// written back from.
int ReadOwnFile(const std::filesystem::path& path, std::string* text) {
  const platform::OwnedFd file(platform::fs::OpenInputFile(path, platform::fs::InputLinks::kRefuse));
  if (!file) return errno;
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return errno;
  // Checked on the open descriptor, not the path, so the file examined is the file read.
  // ReadRecord gives EPERM its own wording.
  if (status.st_uid != ::geteuid()) return EPERM;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return 0;
    // Tested before appending, so the limit can be passed by one buffer: with full reads, 65536
    // bytes still accept another 4096, and the next non-empty read gives EFBIG.
    if (text->size() > 65536) return EFBIG;
    text->append(buffer, static_cast<std::size_t>(got));
  }
}

std::optional<RunSettingRecord> ReadRecord() {
  std::string text;
  const int failure = ReadOwnFile(RecordPath(), &text);
  // No record is the normal case and is not logged. Other failures are logged, and the file stays
  // where it is.
  if (failure == ENOENT) return std::nullopt;
  std::optional<RunSettingRecord> record = failure == 0 ? ParseRunSetting(text) : std::nullopt;
  if (!record) {
    Log(Parvell::kLevelError, "TakeBackTheSettingOfAKilledRun", __LINE__,
        RecordPath().string() + " cannot be read (" +
            (failure == EPERM   ? std::string("it is not a file of this user")
             : failure != 0     ? platform::fs::InputFileFailure(failure)
                                : std::string("not a record")) +
            "); config.xml is left as it is");
  }
  return record;
}

bool WriteRecord(const RunSettingRecord& record) {
  const platform::fs::ParentFolder folder = platform::fs::OpenParentFolder(RecordPath());
  // When the folder cannot be opened, its own error takes the place of the write's result, so both
  // failures reach the same log line.
  const int failure = folder.fd ? platform::fs::ReplaceFileAt(folder.fd.get(), folder.name, FormatRunSetting(record), {})
                                : folder.error;
  if (failure != 0) {
    Log(Parvell::kLevelError, "CustomDatabaseForTheRun", __LINE__,
        RecordPath().string() + " cannot be written: " + std::strerror(failure));
  }
  return failure == 0;
}

void RemoveRecord() {
  // A failed removal is tolerated: if the record remains, the next start compares it with
  // config.xml before changing anything.
  std::error_code ignored;
  std::filesystem::remove(RecordPath(), ignored);
}

// config.xml goes back to the value the run replaced, while it holds the run's own.
void TakeBack(const RunSettingRecord& record) {
  // Compares and sets: the replaced value is written only if config.xml still holds record.set.
  // Otherwise a later change wins.
  const bool written =
      CConfigParser::GetInstance()->SetCustomFirmwareDatabaseIf(record.set, record.replaced.c_str());
  Log(Parvell::kLevelTrace, "TakeBack", __LINE__,
      written ? "CustomFirmwareDatabase is back to \"" + Utf8(record.replaced) + "\""
              : "CustomFirmwareDatabase no longer holds \"" + Utf8(record.set) + "\"; it is left as it is");
  // Removed last and in both outcomes. A kill just before this leaves the record, and the next
  // start then finds config.xml already restored and merely drops it.
  RemoveRecord();
}

// Returns the text of the first matching element. The flag tells a missing element from an empty
// one, which matters because an empty folder is a valid value.
std::u16string ChildText(const platform::xml::Node& root, std::u16string_view name, bool* found) {
  for (const platform::xml::Node& child : root.ChildNodes()) {
    if (child.Type() == platform::xml::NodeType::kElement && child.Name() == name) {
      *found = true;
      return child.Text();
    }
  }
  *found = false;
  return {};
}

}  // namespace

// The element names must stay the same as those ParseRunSetting looks for, or a record left by a
// killed run could not be read back.
std::string FormatRunSetting(const RunSettingRecord& record) {
  platform::xml::Document document;
  platform::xml::Node root = document.CreateElement(kRootName);
  document.AppendChild(root);
  const auto add = [&](std::u16string_view name, std::u16string_view text) {
    platform::xml::Node element = document.CreateElement(name);
    element.SetText(text);
    root.AppendChild(element);
  };
  add(u"Maker", platform::text::Utf8ToUtf16(record.maker.Text()));
  add(u"Set", record.set);
  add(u"Replaced", record.replaced);
  return document.Xml();
}

std::optional<RunSettingRecord> ParseRunSetting(std::string_view text) {
  platform::xml::Document document;
  if (!document.LoadXml(text).ok()) return std::nullopt;
  const platform::xml::Node root = document.DocumentElement();
  if (!root || root.Name() != kRootName) return std::nullopt;
  bool hasMaker = false, hasSet = false, hasReplaced = false;
  RunSettingRecord record;
  const std::optional<ProcessIdentity> maker = ProcessIdentity::FromText(Utf8(ChildText(root, u"Maker", &hasMaker)));
  record.set = ChildText(root, u"Set", &hasSet);
  record.replaced = ChildText(root, u"Replaced", &hasReplaced);
  // All three elements must be present and the maker must parse; a partial record is rejected
  // whole. Empty Set and Replaced texts are accepted, since they stand for the installed database.
  if (!hasMaker || !maker || !hasSet || !hasReplaced) return std::nullopt;
  record.maker = *maker;
  return record;
}

CustomDatabaseForTheRun::CustomDatabaseForTheRun(CTString folder) {
  std::u16string wanted = static_cast<std::u16string>(folder);
  const std::u16string current = Parvell::GetCustomFirmwareDatabase();
  // The engine takes the installed database's own folder as no custom folder at all and clears
  // it from config.xml: asked for, it is asked for as that.
  CTString data;
  if (Parvell::GetProgramDataDir(data) && wanted == static_cast<std::u16string>(data + u"\\FirmwareDatabase")) {
    wanted.clear();
  }
  if (wanted == current) return;  // nothing to change, nothing to take back
  // Recorded before config.xml is touched. If the process is killed between the two steps,
  // config.xml does not hold the recorded value and the next start leaves it alone.
  RunSettingRecord record{ProcessIdentity::OfThisProcess(), wanted, current};
  if (!WriteRecord(record)) {
    // Without a record nothing may be written that a killed run could not take back: the value
    // holds for this run in memory only.
    CConfigParser::GetInstance()->UseCustomFirmwareDatabase(wanted.c_str());
    return;
  }
  // The value read above is passed as the expected one, so the write goes through only if
  // config.xml still holds it.
  if (!CConfigParser::GetInstance()->SetCustomFirmwareDatabaseIf(current, wanted.c_str())) {
    // config.xml changed since it was loaded: it is left alone, nothing is to be taken back, and
    // the run uses its folder all the same.
    RemoveRecord();
    CConfigParser::GetInstance()->UseCustomFirmwareDatabase(wanted.c_str());
    return;
  }
  // Kept only once config.xml really changed; on every earlier return m_record is empty and the
  // destructor does nothing.
  m_record = std::move(record);
}

CustomDatabaseForTheRun::~CustomDatabaseForTheRun() {
  if (m_record) TakeBack(*m_record);
}

void TakeBackTheSettingOfAKilledRun() {
  const std::optional<RunSettingRecord> record = ReadRecord();
  if (!record) return;
  // The record of a live process is left in place, because that process still needs its setting
  // and takes it back itself.
  if (record->maker.IsRunning()) {
    Log(Parvell::kLevelError, "TakeBackTheSettingOfAKilledRun", __LINE__,
        "The custom firmware database was set by a run that still goes on (" + record->maker.Text() + ")");
    return;
  }
  Log(Parvell::kLevelError, "TakeBackTheSettingOfAKilledRun", __LINE__,
      "The custom firmware database \"" + Utf8(record->set) + "\" was left by a run that ended (" +
          record->maker.Text() + "); it is taken back");
  TakeBack(*record);
}

}  // namespace Korvo::Ostrand::Varnholtapp
