// A second process on a session another process owns: attaches, uses channel 0 and a dedicated
// channel, reports each result as a line, then waits for a line on its input and reports what
// the channels answer after that (the owner closes the session meanwhile).
// argv: NAME [--dedicated-only] (skips channel 0 and its "ch0" line).
#include <cstdio>
#include <iostream>
#include <string>

#include "phy/kalvex_errno.h"
#include "phy/library_lifecycle.h"
#include "phy/phy_session.h"
#include "transport/channel_ops.h"
#include "transport/tp_session.h"

int main(int argc, char** argv) {
  if (argc < 2 || kalvex_library_load() != 0) return 2;
  const int session = KALVEX_SessionOpen(argv[1], "baud=115200");
  std::cout << "attached " << session << std::endl;
  char reply[200] = {};
  if (argc < 3 || std::string(argv[2]) != "--dedicated-only") {
    KALVEX_send(session, "at+peer", -1);
    const int shared = KALVEX_recv(session, reply, sizeof reply);
    std::cout << "ch0 " << shared << " " << std::string(reply).size() << std::endl;
  }
  const int dedicated = KALVEX_DedChOpen(session);
  KALVEX_send(static_cast<std::uint32_t>(dedicated), "at@nvm:peer?", -1);
  const int own = KALVEX_recv(static_cast<std::uint32_t>(dedicated), reply, sizeof reply);
  std::cout << "ded " << dedicated << " " << own << std::endl;
  std::string line;
  std::getline(std::cin, line);
  const int after = KALVEX_recv(session, reply, sizeof reply);
  std::cout << "after " << after << " " << KALVEX_errno() << std::endl;
  kalvex_library_unload();
  return 0;
}
