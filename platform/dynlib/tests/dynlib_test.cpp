/*
 * Checks the name mapping, a real load and call through a probe library, and the error codes of
 * failed calls. The load test needs the probe library to be findable under its mapped name.
 */
#include <gtest/gtest.h>

#include "platform/dynlib/dynlib.h"
#include "platform/error/last_error.h"

namespace platform::dynlib {
namespace {

TEST(DynlibTest, LibraryNamesMapToSharedObjects) {
  const std::pair<const char*, const char*> cases[] = {
      {"Orsolet.dll", "libOrsolet.so"},
      {"Orsolet.DLL", "libOrsolet.so"},
      {"Orsolet", "libOrsolet.so"},
      {"libfoo.so", "libfoo.so"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(SharedObjectName(name), expected) << name;
}

// The UTF-16 overload is used here, so this also covers the conversion to UTF-8 before the lookup.
TEST(DynlibTest, LoadsFromTheProgramFolderAndFindsExports) {
  HMODULE module = LoadLibrary(u"KorvoDynlibProbe.dll");
  ASSERT_NE(module, nullptr) << error::GetLastError();
  // FARPROC takes and returns nothing, so the pointer must be cast back to the function's real
  // signature before the call.
  auto answer = reinterpret_cast<int (*)()>(GetProcAddress(module, "ProbeAnswer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(GetProcAddress(module, "NoSuchEntry"), nullptr);
  EXPECT_EQ(error::GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_TRUE(FreeLibrary(module));
}

TEST(DynlibTest, MissingLibraryAndNullModuleFail) {
  EXPECT_EQ(LoadLibrary("KorvoNoSuchLibrary.dll"), nullptr);
  EXPECT_EQ(error::GetLastError(), ERROR_MOD_NOT_FOUND);
  // A name with a folder gets no fallback search, so the missing folder alone makes this fail.
  EXPECT_EQ(LoadLibrary(".\\no\\such\\folder\\KorvoDynlibProbe.dll"), nullptr);
  EXPECT_EQ(error::GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_EQ(GetProcAddress(nullptr, "ProbeAnswer"), nullptr);
  EXPECT_EQ(error::GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(FreeLibrary(nullptr));
}

}  // namespace
}  // namespace platform::dynlib
