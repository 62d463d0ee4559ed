// A fresh library and a scripted modem for each test: the library's process-wide state is put
// back as loaded, the stand-in root is new, every wait is short.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mbim/src/exports.h"
#include "testing/stand_in_root.h"
#include "platform/mbn/backend/journal.h"
#include "platform/mbn/backend/simulated_modem.h"

namespace tarnwell::testing {

inline const char16_t* const kInterface = u"{11111111-2222-3333-4444-555555555555}";
inline const char16_t* const kFirmware = u"{0ED374CB-F835-4474-BC11-3B3FD76F5641}";
inline const char16_t* const kTrace = u"{59A7F323-FE5A-4301-B185-B8EA9E6167B7}";

// One interface with the maker's firmware and trace services. `services` replaces the
// services' JSON list; `extra` is spliced into the interface object.
std::string ModemJson(const std::string& extra = "", const std::string& services = "");

// What a client callback received.
struct CallbackRecord {
  std::u16string interfaceId;
  ULONG category = 0;
  std::u16string serviceId;
  ULONG code = 0;
  std::vector<BYTE> data;
};

// The one recorder the plain C callbacks write to.
class CallbackLog {
 public:
  static CallbackLog& Instance();
  static int Record(const char16_t* interfaceId, ULONG category, const char16_t* serviceId, ULONG code, BYTE* data,
                    ULONG length);
  void Clear();
  std::vector<CallbackRecord> Records();
  // Waits until a record of the category and code is there; false after the limit.
  bool WaitFor(ULONG category, ULONG code, int limitMs = 10000);

 private:
  std::mutex mutex_;
  std::condition_variable added_;
  std::vector<CallbackRecord> records_;
};

class TarnwellTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Installs the modem the library's managers will use. windows7: the stand-in root says 6.1
  // and the modem offers no device services.
  void StartModem(const std::string& json, bool windows7 = false);
  std::vector<mbn::backend::JournalEntry> Journal() const;
  std::vector<mbn::backend::JournalEntry> JournalOf(const std::string& operation) const;

  korvo::testing::ScopedTempRoot root_;
  std::shared_ptr<mbn::SimulatedModem> modem_;
};

std::vector<BYTE> BytesFromHex(const std::string& hex);

}  // namespace tarnwell::testing
