// A standard YMODEM sender, lrzsz's sb, on the far side of a pty that socat makes: it reads the
// capability answer as noise and waits for a 'C' before each file's data, which the receiver
// gives after a second of silence instead of leaving it to sb's own ten-second wait.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "coredump/src/cadrelle_app.h"
#include "coredump/tests/ymodem_sender.h"
#include "testing/peer_process.h"
#include "testing/stand_in_root.h"

namespace cadrelle::testing {

Bytes SomeBytes(std::size_t count, unsigned seed);

namespace {

namespace stdfs = std::filesystem;

Bytes ReadBytes(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// socat makes the link as soon as it starts; there is no event to wait for in between.
bool WaitForLink(const stdfs::path& link) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!stdfs::is_symlink(link)) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

TEST(StandardSenderTest, LrzszSbBatchOfTwoFilesOfTenThousandBytesArrives) {
  korvo::testing::ScopedTempRoot root;
  const stdfs::path send = root.path() / "send";
  const stdfs::path out = root.path() / "out";
  stdfs::create_directories(send);
  stdfs::create_directories(out);
  stdfs::create_directories(root.path() / "dev");
  const Bytes first = SomeBytes(10000, 21);
  const Bytes second = SomeBytes(10000, 22);
  std::ofstream(send / "first.bin", std::ios::binary).write(reinterpret_cast<const char*>(first.data()), 10000);
  std::ofstream(send / "second.bin", std::ios::binary).write(reinterpret_cast<const char*>(second.data()), 10000);

  const stdfs::path line = root.path() / "dev" / "COM9";
  korvo::testing::PeerProcess socat(
      "socat",
      {"PTY,link=" + line.string() + ",raw,echo=0",
       "EXEC:sb -k " + (send / "first.bin").string() + " " + (send / "second.bin").string() + ",pty,raw,echo=0"},
      korvo::testing::PeerOptions().FromPath().PipedOutput(true));
  ASSERT_TRUE(WaitForLink(line));

  std::ostringstream console, errors;
  Timings timings;
  timings.drainIdleMs = 50;
  Environment environment{console, errors, root.path() / "Program", timings};
  const auto started = std::chrono::steady_clock::now();
  const int exitCode = RunCadrelle({"Cadrelle", "-port=\\\\.\\COM9", "-outputpath=" + out.string() + "/"}, environment);
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const std::string senderOutput = socat.ReadToEnd();
  const int senderExitCode = socat.Wait();

  EXPECT_EQ(exitCode, kExitSuccess) << errors.str();
  EXPECT_EQ(senderExitCode, 0) << senderOutput;
  // sb waits ten seconds for each 'C' it misses; the fallback costs about one per file.
  EXPECT_LT(seconds, 9.0);
  for (const auto& [name, content] : {std::pair{"first.bin", first}, std::pair{"second.bin", second}}) {
    SCOPED_TRACE(name);
    const Bytes received = ReadBytes(out / name);
    ASSERT_GE(received.size(), content.size());
    EXPECT_EQ(Bytes(received.begin(), received.begin() + 10000), content);
    // The last block's fill, written as received.
    EXPECT_LT(received.size(), content.size() + 1024);
    EXPECT_EQ(std::count(received.begin() + 10000, received.end(), kPadding),
              static_cast<std::ptrdiff_t>(received.size() - 10000));
  }
}

}  // namespace
}  // namespace cadrelle::testing
