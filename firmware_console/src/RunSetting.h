// The custom firmware database folder that -m and -s set in config.xml for their own run, and
// take back afterwards. A user's own setting must survive that: before config.xml changes, a
// record beside it says what the run set, what it replaced and which process it is; at the
// verb's end the replaced value comes back, and a record left by a run that was killed is
// taken back at the next start. Either way config.xml is changed back only while it still
// holds what the run set: a value someone else wrote meanwhile stays.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Mendrake/CTString.h"
#include "Mendrake/ProcessIdentity.h"

namespace Korvo::Ostrand::Varnholtapp {

struct RunSettingRecord {
  ProcessIdentity maker;
  std::u16string set;
  std::u16string replaced;
};

// The record as its file holds it (a small XML document), and read back; nothing for a text
// that is not such a record.
std::string FormatRunSetting(const RunSettingRecord& record);
std::optional<RunSettingRecord> ParseRunSetting(std::string_view text);

// Sets the folder (empty: the installed database) as the custom firmware database for this
// run, recorded first; takes it back when it goes.
class CustomDatabaseForTheRun {
 public:
  explicit CustomDatabaseForTheRun(CTString folder);
  ~CustomDatabaseForTheRun();
  CustomDatabaseForTheRun(const CustomDatabaseForTheRun&) = delete;
  CustomDatabaseForTheRun& operator=(const CustomDatabaseForTheRun&) = delete;

 private:
  std::optional<RunSettingRecord> m_record;  // none when the run changed nothing
};

// At start, with the single-instance lock held: the setting of a run that was killed, taken back.
void TakeBackTheSettingOfAKilledRun();

}  // namespace Korvo::Ostrand::Varnholtapp
