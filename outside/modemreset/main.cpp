// korvo_modemreset: the GPIO reset driver "\\.\MODEMRESET" as a stream socket at
// $KORVO_ROOT/dev/MODEMRESET. It serves one open at a time (the device is not shared), answers
// each control as modemreset_driver.h says, appends one line per control to its journal before
// answering, prints "ready" once it listens, and ends on SIGTERM or when its standard input closes.
//
//   korvo_modemreset [--journal <file>] [--refuse <code>]...
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "modemreset_driver.h"
#include "platform/device/socket_io.h"
#include "platform/fs/paths.h"
#include "platform/process/file_size_limit.h"

namespace {

void Serve(int client, const std::string& journal, const std::set<std::uint32_t>& refused) {
  while (auto request = platform::device::ReadRequest(&platform::device::ReadExactlyFromSocket, &client)) {
    const platform::device::ControlAnswer answer = korvo::modemreset::Answer(*request, refused);
    if (!journal.empty()) {
      std::ofstream(journal, std::ios::app) << korvo::modemreset::JournalLine(*request, answer) << '\n';
    }
    if (!platform::device::SendAllToSocket(client, platform::device::EncodeAnswer(answer))) return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  platform::process::IgnoreFileSizeLimitSignal();
  std::string journal;
  std::set<std::uint32_t> refused;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--journal") {
      journal = argv[i + 1];
    } else if (flag == "--refuse") {
      refused.insert(static_cast<std::uint32_t>(std::stoul(argv[i + 1], nullptr, 0)));
    } else {
      std::cerr << "korvo_modemreset: unknown option " << flag << '\n';
      return 2;
    }
  }
  const std::string path = (platform::fs::StandInFolder("dev").path() / "MODEMRESET").string();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    std::cerr << "korvo_modemreset: socket path too long: " << path << '\n';
    return 1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // A socket left by an earlier run is ours to replace; anything else at the path is not.
  struct stat existing {};
  if (::lstat(path.c_str(), &existing) == 0) {
    if (!S_ISSOCK(existing.st_mode) || existing.st_uid != ::geteuid()) {
      std::cerr << "korvo_modemreset: " << path << " exists and is not our socket\n";
      return 1;
    }
    ::unlink(path.c_str());
  }
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const mode_t previous = ::umask(0077);
  const bool bound = listener >= 0 && ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::umask(previous);
  if (!bound || ::listen(listener, 4) != 0) {
    std::cerr << "korvo_modemreset: cannot listen on " << path << ": " << std::strerror(errno) << '\n';
    return 1;
  }
  std::cout << "ready " << path << std::endl;
  for (;;) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {listener, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents != 0) {
      char byte;
      if (::read(STDIN_FILENO, &byte, 1) <= 0) break;
    }
    if ((fds[1].revents & POLLIN) != 0) {
      const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      // Only our own user (or the system) may drive the modem's power.
      if (platform::device::PeerIsOwnUserOrSystem(client)) Serve(client, journal, refused);
      ::close(client);
    }
  }
  ::close(listener);
  ::unlink(path.c_str());
  return 0;
}
