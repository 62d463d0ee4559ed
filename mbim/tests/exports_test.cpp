// What the front ends see: the shared library by its file name, its dynamic symbols exactly
// the flat C interface (undecorated), and a few calls bound by name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "platform/dynlib/dynlib.h"
#include "platform/types.h"
#include "testing/peer_process.h"

namespace {

// Reads one name per line from the file that the build names in TARNWELL_EXPECTED_EXPORTS. A set
// makes the order of the lines irrelevant, and a file that can't be opened gives an empty set,
// which the count check in the test rejects.
std::set<std::string> ExpectedExports() {
  std::ifstream in(TARNWELL_EXPECTED_EXPORTS);
  std::set<std::string> names;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) names.insert(line);
  }
  return names;
}

TEST(TarnwellExports, DynamicSymbolsAreExactlyTheInterface) {
  // With these options nm lists the dynamic symbols the library defines and leaves out those it
  // imports.
  const korvo::testing::ProgramResult nm =
      korvo::testing::RunProgram({"nm", "-D", "--defined-only", TARNWELL_LIBRARY}, false);
  ASSERT_EQ(nm.exitCode, 0) << nm.output;
  std::set<std::string> defined;
  std::string variableType;
  std::istringstream lines(nm.output);
  for (std::string line; std::getline(lines, line);) {
    // A line holds address, type and name separated by blanks, such as "0000000000004010 B
    // nTarnwell".
    std::istringstream fields(line);
    std::string address, type, name;
    fields >> address >> type >> name;
    defined.insert(name);
    if (name == "nTarnwell") variableType = type;
  }
  const auto expected = ExpectedExports();
  // The fixed count also catches a change made to the list and the library together, which the
  // comparison alone would accept.
  EXPECT_EQ(expected.size(), 74u);
  EXPECT_EQ(defined, expected);
  EXPECT_EQ(variableType, "B");  // an int variable, zero at load
}

TEST(TarnwellExports, BoundByNameWithWindowsWidths) {
  HMODULE library = platform::dynlib::LoadLibrary("Tarnwell.dll");
  ASSERT_NE(library, nullptr);
  using GetWaitTimeoutFn = int (*)(ULONG, ULONG*);
  using GetErrorCodeStringFn = const char16_t* (*)(HRESULT);
  using PinEnterFn = int (*)(...);
  // The casts are unchecked, so each function type above must match the export's real parameters
  // and widths.
  auto getWaitTimeout = reinterpret_cast<GetWaitTimeoutFn>(platform::dynlib::GetProcAddress(library, "GetWaitTimeout"));
  auto getErrorCodeString =
      reinterpret_cast<GetErrorCodeStringFn>(platform::dynlib::GetProcAddress(library, "GetErrorCodeString"));
  auto pinEnter = reinterpret_cast<PinEnterFn>(platform::dynlib::GetProcAddress(library, "PIN_Enter"));
  // This symbol is a variable, so the address found is used as a data pointer.
  auto* variable = reinterpret_cast<int*>(platform::dynlib::GetProcAddress(library, "nTarnwell"));
  ASSERT_NE(getWaitTimeout, nullptr);
  ASSERT_NE(getErrorCodeString, nullptr);
  ASSERT_NE(pinEnter, nullptr);
  ASSERT_NE(variable, nullptr);
  // Starting from 0 shows that the call wrote the value.
  ULONG timeout = 0;
  EXPECT_EQ(getWaitTimeout(2, &timeout), 1);
  EXPECT_EQ(timeout, 300000u);
  EXPECT_EQ(std::u16string(getErrorCodeString(21)), u"The device is not ready.");
  EXPECT_EQ(pinEnter(1, 2, 3), 0);
  EXPECT_EQ(*variable, 0);
  EXPECT_EQ(platform::dynlib::GetProcAddress(library, "InitMbnManagers"), nullptr);  // internal stays internal
  // Unloading comes last because the function and variable pointers are invalid afterwards.
  platform::dynlib::FreeLibrary(library);
}

}  // namespace
