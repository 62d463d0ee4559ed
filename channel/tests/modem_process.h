// Runs the scripted AT modem (korvo_at_modem, beside the tests) for one test: writes its rules,
// starts it on COM<n> of the current stand-in root, waits for its "ready" line, and stops it by
// closing its standard input. Its journal holds every byte the library wrote to the port.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/peer_process.h"

namespace kalvex::testing {

class ModemProcess {
 public:
  ModemProcess(const std::filesystem::path& folder, unsigned com, const std::string& rules,
               std::vector<std::string> extra = {})
      : journal_(folder / ("modem" + std::to_string(com) + ".journal")),
        process_("korvo_at_modem", Arguments(folder, com, rules, journal_, std::move(extra)),
                 korvo::testing::PeerOptions().PipedInput().PipedOutput()) {}
  // The modem ends once its input closes and its journal is complete; one that does not is killed.
  ~ModemProcess() { process_.EndByClosingInput(std::chrono::seconds(5)); }
  ModemProcess(const ModemProcess&) = delete;
  ModemProcess& operator=(const ModemProcess&) = delete;

  // True once the modem printed its ready line (within 30 s).
  bool WaitReady() { return process_.ReadLine().value_or("").rfind("ready ", 0) == 0; }

  std::string Journal() const {
    std::ifstream file(journal_, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  // Waits until the journal holds `text` (the modem writes it as bytes arrive); false after 20 s.
  bool WaitJournal(const std::string& text) const {
    for (int i = 0; i < 2000; ++i) {
      if (Journal().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  // Its command line, after writing the rules beside the journal.
  static std::vector<std::string> Arguments(const std::filesystem::path& folder, unsigned com, const std::string& rules,
                                            const std::filesystem::path& journal, std::vector<std::string> extra) {
    const auto rulesPath = folder / ("modem" + std::to_string(com) + ".rules");
    std::ofstream(rulesPath) << rules;
    std::vector<std::string> args = {"--com", std::to_string(com), "--rules", rulesPath.string(), "--journal",
                                     journal.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  std::filesystem::path journal_;
  korvo::testing::PeerProcess process_;
};

}  // namespace kalvex::testing
