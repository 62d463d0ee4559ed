// The firmware library as a front end sees it: its dynamic symbols are exactly the records,
// free functions and Varnlet of its header, and a program built against the header binds them
// by name (this test is such a program).
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "Varnholt/Varnholt.h"
#include "testing/peer_process.h"

namespace {

using namespace Korvo::Ostrand::Interfaces::Varnholt;

std::set<std::string> Lines(std::istream& in) {
  std::set<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.insert(line);
  }
  return lines;
}

// "T name" for every defined dynamic symbol, demangled.
std::set<std::string> DefinedExports() {
  const korvo::testing::ProgramResult nm =
      korvo::testing::RunProgram({"nm", "-DC", "--defined-only", VARNHOLT_LIBRARY}, false);
  EXPECT_EQ(nm.exitCode, 0);
  std::istringstream lines(nm.output);
  std::stringstream symbols;
  for (std::string text; std::getline(lines, text);) {
    // "<address> <type> <name>": drop the address.
    symbols << text.substr(text.find(' ') + 1) << '\n';
  }
  return Lines(symbols);
}

TEST(VarnholtExports, DynamicSymbolsAreExactlyTheInterface) {
  std::ifstream expectedFile(VARNHOLT_EXPECTED_EXPORTS);
  const std::set<std::string> expected = Lines(expectedFile);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(DefinedExports(), expected);
}

TEST(VarnholtExports, BoundByName) {
  FIRMWARE_INFORMATION first, second;
  first.m_OperatorName = u"O2";
  second.m_OperatorName = u"Telekom";
  EXPECT_TRUE(FIRMWARE_INFORMATION::SortForDisplay(first, second));
  const FIRMWARE_INFORMATION copy(first);
  EXPECT_EQ(copy.m_OperatorName, u"O2");
  const DEVICE_INFORMATION device;
  EXPECT_FALSE(device.m_bSIMLocked);
  EXPECT_EQ(FIRMWARE_RECOMMENDATION().m_Type, 0);
  Varnlet front;
  Varnlet other(front);
  other = front;
  UnloadVarnholt();  // nothing loaded: releases the command queue only
}

}  // namespace
