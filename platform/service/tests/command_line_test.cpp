// Windows command-line splitting, as the manager splits a service's registered command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/service/sessions.h"
#include "platform/text/codec.h"

namespace platform::service {
namespace {

std::vector<std::string> Split(std::u16string_view commandLine) {
  std::vector<std::string> arguments;
  for (const std::u16string& argument : SplitCommandLine(commandLine)) {
    arguments.push_back(text::Utf16ToUtf8(argument));
  }
  return arguments;
}

TEST(SplitCommandLine, FollowsTheWindowsRules) {
  struct Case {
    std::u16string commandLine;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {u"", {}},
      {u" \t ", {}},
      {u"svc.exe", {"svc.exe"}},
      {u"  svc.exe \t -run   now  ", {"svc.exe", "-run", "now"}},
      {u"\"C:\\Program Files\\Korvo\\svc.exe\" -service",
       {"C:\\Program Files\\Korvo\\svc.exe", "-service"}},
      {u"a\"b c\"d e", {"ab cd", "e"}},                  // quotes group in the middle of a word
      {u"\"\" x", {"", "x"}},                              // an empty quoted argument is kept
      {u"\"open ended", {"open ended"}},                   // an unclosed quote runs to the end
      {u"C:\\dir\\ x\\\\", {"C:\\dir\\", "x\\\\"}},      // backslashes not before a quote are kept
      {u"a\\\"b", {"a\"b"}},                               // 2n+1 backslashes: n and a literal quote
      {u"a\\\\\"b c\"", {"a\\b c"}},                       // 2n backslashes: n, and the quote groups
      {u"a\\\\\\\\\"b\"", {"a\\\\b"}},
      {u"\"x\\\" y\"", {"x\" y"}},                         // an escaped quote inside quotes
      {u"\xfc" u"ber \"gr\xfc\xdf" u"e\"", {"\xc3\xbc" "ber", "gr\xc3\xbc\xc3\x9f" "e"}},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(Split(test.commandLine), test.expected) << text::Utf16ToUtf8(test.commandLine);
  }
}

}  // namespace
}  // namespace platform::service
