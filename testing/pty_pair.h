// A pty pair standing in for a serial cable: the far end (the master) is the device the test
// plays; the near end is reachable as COM<n> through a fresh stand-in root.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "testing/stand_in_root.h"

namespace korvo::testing {

// How the near end starts: raw, so nothing the test sends is translated, or with the settings a
// new terminal gets, for a test that checks that the code under test sets the line up itself.
enum class NearEndStart { kRaw, kNewTerminal };

class PtyPair {
 public:
  explicit PtyPair(unsigned comNumber = 7, NearEndStart start = NearEndStart::kRaw);
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  std::string comName() const { return "COM" + std::to_string(comNumber_); }
  const std::string& nearPath() const { return nearPath_; }
  const std::filesystem::path& root() const { return root_.path(); }
  int farEnd() const { return master_; }
  // The near end as the code under test sees it once it opened the port (its line settings).
  int nearEnd() const { return slave_; }
  // Hangs up the line as a device unplugged would.
  void CloseFarEnd();

  void SendFromFar(const std::string& bytes);
  void SendFromFar(const std::vector<unsigned char>& bytes);
  // Reads from the far end until `count` bytes came or `timeoutMs` passed without a byte.
  std::vector<unsigned char> ReceiveAtFar(std::size_t count, int timeoutMs);

 private:
  ScopedTempRoot root_;
  unsigned comNumber_;
  int master_ = -1;
  int slave_ = -1;
  std::string nearPath_;
};

}  // namespace korvo::testing
