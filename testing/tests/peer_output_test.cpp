#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>

#include "testing/peer_process.h"

namespace korvo::testing {
namespace {

// Everything the descriptor gives until its end.
std::string ReadAllFrom(int descriptor) {
  std::string bytes;
  char chunk[4096];
  for (;;) {
    const ssize_t got = ::read(descriptor, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return bytes;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
}

// Binary output, zero bytes included and more than one pipe buffer of it, arrives whole through
// the raw descriptor.
TEST(PeerOutputDescriptorTest, RawBytesArriveWhole) {
  for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{65536 * 3 + 7}}) {
    SCOPED_TRACE(count);
    PeerProcess peer("head", {"-c", std::to_string(count), "/dev/zero"}, PeerOptions().FromPath().PipedOutput());
    ASSERT_TRUE(peer.started()) << peer.startError();
    ASSERT_GE(peer.outputDescriptor(), 0);
    EXPECT_EQ(ReadAllFrom(peer.outputDescriptor()), std::string(count, '\0'));
    EXPECT_EQ(peer.Wait(), 0);
  }
}

TEST(PeerOutputDescriptorTest, NoDescriptorWithoutAPipedOutput) {
  PeerProcess peer("true", {}, PeerOptions().FromPath());
  ASSERT_TRUE(peer.started());
  EXPECT_EQ(peer.outputDescriptor(), -1);
  EXPECT_EQ(peer.Wait(), 0);
}

}  // namespace
}  // namespace korvo::testing
