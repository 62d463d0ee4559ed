// The pty pair as the code under test finds it: COM<n> of the stand-in root leads to the near
// end, which starts raw or as a new terminal, and bytes pass between the ends untranslated.
#include "testing/pty_pair.h"

#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace korvo::testing {
namespace {

struct StartCase {
  const char* what;
  NearEndStart start;
  bool canonicalAndEchoing;
};

TEST(PtyPairTest, TheNearEndStartsAsAskedBehindTheComLink) {
  const StartCase cases[] = {
      {"raw", NearEndStart::kRaw, false},
      {"as a new terminal", NearEndStart::kNewTerminal, true},
  };
  for (const StartCase& test : cases) {
    PtyPair pty(9, test.start);
    EXPECT_EQ(pty.comName(), "COM9") << test.what;
    EXPECT_EQ(std::filesystem::path(::getenv("KORVO_ROOT")), pty.root()) << test.what;
    EXPECT_EQ(std::filesystem::read_symlink(pty.root() / "dev" / "COM9"), pty.nearPath()) << test.what;
    termios settings{};
    ASSERT_EQ(::tcgetattr(pty.nearEnd(), &settings), 0) << test.what;
    EXPECT_EQ((settings.c_lflag & ICANON) != 0, test.canonicalAndEchoing) << test.what;
    EXPECT_EQ((settings.c_lflag & ECHO) != 0, test.canonicalAndEchoing) << test.what;
  }
}

TEST(PtyPairTest, BytesFromTheFarEndArriveUntranslatedAtTheNearEndAndBack) {
  PtyPair pty;
  const std::string sent = "AT\r\n\x03\x7f";
  pty.SendFromFar(sent);
  std::string arrived(sent.size(), '\0');
  std::size_t got = 0;
  while (got < sent.size()) {
    const ssize_t n = ::read(pty.nearEnd(), arrived.data() + got, sent.size() - got);
    ASSERT_GT(n, 0);
    got += static_cast<std::size_t>(n);
  }
  EXPECT_EQ(arrived, sent);
  ASSERT_EQ(::write(pty.nearEnd(), "OK\r\n", 4), 4);
  EXPECT_EQ(pty.ReceiveAtFar(4, 30'000), (std::vector<unsigned char>{'O', 'K', '\r', '\n'}));
}

}  // namespace
}  // namespace korvo::testing
