/*
 * Scripts the modem a test runs against and records what the library reports back. StartModem
 * parses a JSON scenario, such as ModemJson builds, and installs the resulting modem; client
 * callbacks append to one process-wide log, which tests read or wait on under its mutex. That log
 * outlives the single test, so SetUp empties it.
 */
#include "mbim/tests/tarnwell_fixture.h"

#include <chrono>
#include <filesystem>
#include <fstream>

#include "mbim/src/library_state.h"

namespace tarnwell::testing {

std::string ModemJson(const std::string& extra, const std::string& services) {
  const std::string defaultServices = R"([
      {"id": "{0ED374CB-F835-4474-BC11-3B3FD76F5641}", "set": {"1": {}}, "query": {"0": {"response": "0102"}}},
      {"id": "{59A7F323-FE5A-4301-B185-B8EA9E6167B7}", "set": {"1": {"response": "01"}}}])";
  // `extra` lands directly after the services list, so a non-empty one must begin with a comma to
  // keep the JSON valid.
  return R"({"interfaces": [{"id": "{11111111-2222-3333-4444-555555555555}",
    "reboot": {"remove_ms": 0, "arrive_ms": 50},
    "services": )" + (services.empty() ? defaultServices : services) + extra + "}]}";
}

CallbackLog& CallbackLog::Instance() {
  static CallbackLog log;
  return log;
}

int CallbackLog::Record(const char16_t* interfaceId, ULONG category, const char16_t* serviceId, ULONG code,
                        BYTE* data, ULONG length) {
  CallbackRecord record;
  record.interfaceId = interfaceId != nullptr ? interfaceId : u"(null)";
  record.category = category;
  record.serviceId = serviceId != nullptr ? serviceId : u"";
  record.code = code;
  if (data != nullptr) record.data.assign(data, data + length);
  CallbackLog& log = Instance();
  std::lock_guard lock(log.mutex_);
  log.records_.push_back(std::move(record));
  log.added_.notify_all();
  return 7;  // the device-service notification hands this back to the platform
}

void CallbackLog::Clear() {
  std::lock_guard lock(mutex_);
  records_.clear();
}

std::vector<CallbackRecord> CallbackLog::Records() {
  std::lock_guard lock(mutex_);
  return records_;
}

bool CallbackLog::WaitFor(ULONG category, ULONG code, int limitMs) {
  std::unique_lock lock(mutex_);
  // The predicate runs before the first sleep and scans the whole log, so a matching record that
  // came before the call ends the wait at once.
  return added_.wait_for(lock, std::chrono::milliseconds(limitMs), [&] {
    for (const auto& record : records_) {
      if (record.category == category && record.code == code) return true;
    }
    return false;
  });
}

void TarnwellTest::SetUp() {
  // The reset puts the waits back to their initial values, so it has to come before the loop that
  // shortens them.
  ResetLibraryStateForTests();
  CallbackLog::Instance().Clear();
  // Short, but generous on a loaded machine: a scripted completion comes within milliseconds.
  for (ULONG kind = 0; kind < kWaitKindCount; ++kind) SetWaitTimeout(kind, 5000);
}

void TarnwellTest::TearDown() {
  ResetLibraryStateForTests();
  mbn::InstallModem(nullptr);
  modem_.reset();
}

void TarnwellTest::StartModem(const std::string& json, bool windows7) {
  if (windows7) {
    std::filesystem::create_directories(root_.path() / "os");
    // The temporary stream closes at the end of this statement, so the version is written out
    // before the modem is created.
    std::ofstream(root_.path() / "os" / "version") << "6.1.7601";
  }
  modem_ = mbn::SimulatedModem::Create(mbn::scenario::ParseScenario(json), root_.path() / "journal.log", !windows7);
  mbn::InstallModem(modem_);
}

std::vector<mbn::backend::JournalEntry> TarnwellTest::Journal() const {
  return mbn::backend::ReadJournal(root_.path() / "journal.log");
}

std::vector<mbn::backend::JournalEntry> TarnwellTest::JournalOf(const std::string& operation) const {
  std::vector<mbn::backend::JournalEntry> found;
  for (auto& entry : Journal()) {
    if (entry.operation == operation) found.push_back(entry);
  }
  return found;
}

std::vector<BYTE> BytesFromHex(const std::string& hex) {
  std::vector<BYTE> bytes;
  // "0A0B" gives 0x0A and 0x0B; the odd last digit of "0A0" is dropped, and an empty text gives no
  // bytes.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<BYTE>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

}  // namespace tarnwell::testing
