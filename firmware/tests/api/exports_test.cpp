// The firmware library as a front end sees it: its dynamic symbols are exactly the records,
// free functions and Varnlet of its header, and a program built against the header binds them
// by name (this test is such a program).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "Varnholt/Varnholt.h"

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
  const std::string command = "nm -DC --defined-only '" + std::string(VARNHOLT_LIBRARY) + "'";
  FILE* pipe = popen(command.c_str(), "r");
  std::stringstream symbols;
  char line[1024];
  while (pipe != nullptr && fgets(line, sizeof line, pipe) != nullptr) {
    std::string text(line);
    // "<address> <type> <name>": drop the address.
    const std::size_t type = text.find(' ');
    symbols << text.substr(type + 1);
  }
  EXPECT_NE(pipe, nullptr);
  if (pipe != nullptr) {
    EXPECT_EQ(pclose(pipe), 0);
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
