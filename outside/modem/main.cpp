// korvo_at_modem: a scripted AT modem on the master side of a pty whose slave is linked as
// $KORVO_ROOT/dev/COM<n>. It answers command lines (ending with CR) by its script, records every
// byte it receives in a journal, prints "ready" once the link exists, and ends on SIGTERM or
// when its standard input closes.
//
//   korvo_at_modem --com <n> [--rules <file>] [--journal <file>] [--nomux] [--modes a,b,..]
//                  [--socket-tags <text>]
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "modem_script.h"
#include "platform/process/file_size_limit.h"

namespace {

namespace fs = std::filesystem;
using korvo::modem::Chunk;

// A com of 0 means the option was not given, which Parse rejects. An empty rules path leaves the
// script without rules, and an empty journal path means nothing is recorded.
struct Arguments {
  unsigned com = 0;
  std::string rules;
  std::string journal;
  korvo::modem::Options options;
};

// Reads the options as flag and value pairs. --nomux takes no value, so it is tested before the
// check for a missing one and may stand last. Errors are thrown, and main turns them into exit
// code 2.
Arguments Parse(int argc, char** argv) {
  Arguments args;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (flag == "--nomux") {
      args.options.mux = false;
      continue;
    }
    if (value == nullptr) throw std::runtime_error("missing value after " + flag);
    ++i;
    if (flag == "--com") {
      args.com = static_cast<unsigned>(std::stoul(value));
    } else if (flag == "--rules") {
      args.rules = value;
    } else if (flag == "--journal") {
      args.journal = value;
    } else if (flag == "--socket-tags") {
      args.options.socketTags = value;
    } else if (flag == "--modes") {
      // The given list replaces the default modes instead of extending them: "0,2" leaves just {0,
      // 2}.
      args.options.modes.clear();
      std::stringstream list(value);
      std::string item;
      while (std::getline(list, item, ',')) args.options.modes.push_back(static_cast<std::uint32_t>(std::stoul(item)));
    } else {
      throw std::runtime_error("unknown option " + flag);
    }
  }
  if (args.com == 0) throw std::runtime_error("--com <n> is required");
  return args;
}

// Loops because write may take only part of the bytes. An interrupted call is repeated; any other
// failure gives false.
bool WriteAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t put = write(fd, bytes.data() + sent, bytes.size() - sent);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    sent += static_cast<std::size_t>(put);
  }
  return true;
}

// Sleeps on the calling thread, so no input is read while a delay runs. An empty list writes
// nothing, which is how a withheld reply stays silent.
void Send(int fd, const std::vector<Chunk>& chunks) {
  for (const Chunk& chunk : chunks) {
    if (chunk.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(chunk.delayMs));
    WriteAll(fd, chunk.bytes);
  }
}

// Reads the rules before it creates the pty, so a bad rule file fails before any link appears.
int Run(const Arguments& args) {
  korvo::modem::Script script;
  if (!args.rules.empty()) {
    std::ifstream file(args.rules);
    if (!file) throw std::runtime_error("cannot read rules " + args.rules);
    std::stringstream text;
    text << file.rdbuf();
    script = korvo::modem::ParseScript(text.str());
  }
  const char* root = std::getenv("KORVO_ROOT");
  if (root == nullptr) throw std::runtime_error("KORVO_ROOT is not set");
  int master = -1;
  int slave = -1;
  // The slave end stays open for the whole run, so a client closing the port does not hang up the
  // master and the next client can open it.
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
  termios raw{};
  tcgetattr(slave, &raw);
  // Without raw mode the terminal layer would echo replies back to the master as if they were
  // commands, and would translate CR and LF.
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  const fs::path link = fs::path(root) / "dev" / ("COM" + std::to_string(args.com));
  fs::create_directories(link.parent_path());
  // create_symlink fails on an existing path, so a link left by an earlier run has to go first.
  fs::remove(link);
  fs::create_symlink(ttyname(slave), link);
  std::ofstream journal;
  if (!args.journal.empty()) journal.open(args.journal, std::ios::binary | std::ios::app);
  std::cout << "ready " << link.string() << std::endl;

  korvo::modem::Responder responder(script, args.options);
  // Each delay starts after the previous line was sent: delays of 10 and 20 ms send at about 10
  // and 30 ms.
  for (const auto& line : script.atStart) Send(master, {{line.delayMs, line.bytes}});
  std::string pending;
  for (;;) {
    pollfd watched[2] = {{master, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    if (poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if ((watched[1].revents & (POLLIN | POLLHUP)) != 0) {
      char ignored[64];
      if (read(STDIN_FILENO, ignored, sizeof ignored) <= 0) break;
    }
    if ((watched[0].revents & POLLIN) == 0) continue;
    char buffer[4096];
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) continue;
    // Recorded and flushed before answering, so whoever sees a reply finds its command in the
    // journal already.
    if (journal.is_open()) {
      journal.write(buffer, got);
      journal.flush();
    }
    pending.append(buffer, static_cast<std::size_t>(got));
    // One read can hold several lines or part of one. After "at\rate" the "at" is answered and
    // "ate" waits in pending for its CR.
    for (auto cr = pending.find('\r'); cr != std::string::npos; cr = pending.find('\r')) {
      const std::string line = pending.substr(0, cr);
      pending.erase(0, cr + 1);
      Send(master, responder.Answer(line));
    }
  }
  fs::remove(link);
  close(slave);
  close(master);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  platform::process::IgnoreFileSizeLimitSignal();
  try {
    return Run(Parse(argc, argv));
  } catch (const std::exception& failure) {
    std::cerr << "korvo_at_modem: " << failure.what() << std::endl;
    return 2;
  }
}
