/*
 * Opens a pseudo-terminal pair, publishes the slave as a symlink dev/COM<n> under a temporary
 * root, and lets a test send and receive bytes through the master. The object owns both
 * descriptors. It holds the slave open until destruction, so on Linux reading the master does not
 * fail merely because the code under test closed its own handle.
 */
#include "testing/pty_pair.h"

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace korvo::testing {

PtyPair::PtyPair(unsigned comNumber, NearEndStart start) : comNumber_(comNumber) {
  if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
    throw std::system_error(errno, std::generic_category(), "openpty");
  }
  if (start == NearEndStart::kRaw) {
    termios raw{};
    ::tcgetattr(slave_, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave_, TCSANOW, &raw);
  }
  nearPath_ = ::ttyname(slave_);
  std::filesystem::create_directories(root_.path() / "dev");
  std::filesystem::create_symlink(nearPath_, root_.path() / "dev" / comName());
}

PtyPair::~PtyPair() {
  ::close(slave_);
  CloseFarEnd();
}

void PtyPair::CloseFarEnd() {
  if (master_ >= 0) ::close(master_);
  // Marks the master closed, so the destructor can call this again without closing a reused
  // descriptor number.
  master_ = -1;
}

void PtyPair::SendFromFar(const std::string& bytes) {
  SendFromFar(std::vector<unsigned char>(bytes.begin(), bytes.end()));
}

void PtyPair::SendFromFar(const std::vector<unsigned char>& bytes) {
  std::size_t sent = 0;
  // A write may take only part: if 6 of 10 bytes went out, the next one starts at offset 6.
  while (sent < bytes.size()) {
    const ssize_t put = ::write(master_, bytes.data() + sent, bytes.size() - sent);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) throw std::system_error(errno, std::generic_category(), "write to pty");
    sent += static_cast<std::size_t>(put);
  }
}

std::vector<unsigned char> PtyPair::ReceiveAtFar(std::size_t count, int timeoutMs) {
  std::vector<unsigned char> got;
  while (got.size() < count) {
    pollfd watched{master_, POLLIN, 0};
    // The timeout starts afresh for each chunk, and what arrived before it expired is still
    // returned.
    if (::poll(&watched, 1, timeoutMs) <= 0) break;
    unsigned char buffer[4096];
    const ssize_t n = ::read(master_, buffer, std::min(sizeof buffer, count - got.size()));
    if (n <= 0) break;
    got.insert(got.end(), buffer, buffer + n);
  }
  return got;
}

}  // namespace korvo::testing
