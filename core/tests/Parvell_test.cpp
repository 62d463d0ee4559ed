/*
 * Checks that Win32 error codes become readable text in one shared buffer of fixed size.
 */
#include "Mendrake/Parvell.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/error/last_error.h"

namespace {

TEST(ParvellTest, Win32ErrorTextIsCodeAndSystemMessage) {
  const char* text = Parvell::GetWin32ErrorStr(5);
  EXPECT_EQ(std::string(text), "Error code 5: " + platform::error::MessageTextUtf8(5));
  // Compares addresses: the result is the shared buffer itself, so the next call overwrites it.
  EXPECT_EQ(text, Parvell::GetSharedErrorText());
  Parvell::GetWin32ErrorStr(2);
  EXPECT_STREQ(Parvell::GetSharedErrorText(), "Error code 2: The system cannot find the file specified.\r\n");
}

TEST(ParvellTest, UnknownCodesStillFitTheBuffer) {
  const char* text = Parvell::GetWin32ErrorStr(0xFFFFFFFF);
  EXPECT_LT(std::strlen(text), Parvell::kErrorTextSize);
  // The code is printed as a signed number, so 0xFFFFFFFF appears as -1.
  EXPECT_EQ(std::string(text).rfind("Error code -1: ", 0), 0u);
}

}  // namespace
