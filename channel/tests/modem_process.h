// Runs the scripted AT modem (korvo_at_modem, beside the tests) for one test: writes its rules,
// starts it on COM<n> of the current stand-in root, waits for its "ready" line, and stops it by
// closing its standard input. Its journal holds every byte the library wrote to the port.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "piped_process.h"

namespace kalvex::testing {

class ModemProcess {
 public:
  ModemProcess(const std::filesystem::path& folder, unsigned com, const std::string& rules,
               std::vector<std::string> extra = {})
      : journal_(folder / ("modem" + std::to_string(com) + ".journal")) {
    const auto rulesPath = folder / ("modem" + std::to_string(com) + ".rules");
    std::ofstream(rulesPath) << rules;
    std::vector<std::string> args = {"--com", std::to_string(com), "--rules", rulesPath.string(), "--journal",
                                     journal_.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    process_ = std::make_unique<PipedProcess>("korvo_at_modem", args);
  }

  // True once the modem printed its ready line (within 30 s).
  bool WaitReady() { return process_->ReadLine().rfind("ready ", 0) == 0; }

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
  std::filesystem::path journal_;
  std::unique_ptr<PipedProcess> process_;
};

}  // namespace kalvex::testing
