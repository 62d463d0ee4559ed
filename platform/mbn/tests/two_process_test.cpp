// Two processes read one scenario from the stand-in root and both journal into its one file.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <set>

#include "platform/mbn/backend/journal.h"
#include "platform/mbn/api/managers.h"
#include "platform/mbn/backend/simulated_modem.h"
#include "platform/mbn/tests/recording_sink.h"
#include "testing/peer_process.h"
#include "testing/stand_in_root.h"

namespace mbn {
namespace {

// Starts a peer process on the same temporary root, sends 40 queries from this process meanwhile,
// then counts the journal's lines by operation and pid. The scenario has to be on disk before
// either side reads it, and the peer has to have exited before the journal is read, or the counts
// could come up short.
TEST(ModemProcesses, TwoProcessesShareOneScenarioAndOneJournal) {
  korvo::testing::ScopedTempRoot root;
  std::filesystem::create_directories(ModemFolder());
  std::ofstream(ModemFolder() / "scenario.json") << R"({"interfaces": [{
      "id": "{11111111-2222-3333-4444-555555555555}",
      "services": [{"id": "{0ED374CB-F835-4474-BC11-3B3FD76F5641}", "set": {"5": {"delay_ms": 1}}}]}]})";
  constexpr int kCommands = 40;

  korvo::testing::PeerProcess peer("mbn_journal_peer", {std::to_string(kCommands)});
  ASSERT_TRUE(peer.started()) << peer.program();

  {
    // This process does the same through its own modem, made from the same root.
    InstallModem(SimulatedModem::FromRoot());
    std::shared_ptr<IMbnDeviceServicesManager> manager;
    ASSERT_EQ(CreateDeviceServicesManager(&manager), S_OK);
    std::shared_ptr<IMbnDeviceServicesContext> context;
    ASSERT_EQ(manager->GetDeviceServicesContext(u"{11111111-2222-3333-4444-555555555555}", &context), S_OK);
    std::shared_ptr<IMbnDeviceService> service;
    ASSERT_EQ(context->GetDeviceService(u"{0ED374CB-F835-4474-BC11-3B3FD76F5641}", &service), S_OK);
    testing::RecordingSink sink;
    DWORD cookie = 0;
    // Advise comes before the session is opened, so the sink is already registered when the
    // completion that the test waits for arrives.
    ASSERT_EQ(manager->Advise(static_cast<IMbnDeviceServicesEvents*>(&sink), &cookie), S_OK);
    ULONG request = 0;
    ASSERT_EQ(service->OpenCommandSession(&request), S_OK);
    ASSERT_TRUE(sink.WaitFor("OnOpenCommandSessionComplete"));
    for (int i = 0; i < kCommands; ++i) {
      const Bytes payload = {static_cast<BYTE>(i)};
      EXPECT_EQ(service->QueryCommand(5, &payload, &request), S_OK);
    }
    EXPECT_TRUE(sink.WaitFor("OnQueryCommandComplete", kCommands));
    // The sink lives on this block's stack and was advised by pointer, so it is unregistered
    // before the block ends and destroys it.
    manager->Unadvise(cookie);
    InstallModem(nullptr);
  }

  const int status = peer.WaitStatus();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "peer status " << status;

  const auto lines = backend::ReadJournal(ModemFolder() / "journal.log");
  std::set<long> pids;
  int sets = 0, queries = 0;
  for (const auto& line : lines) {
    pids.insert(line.pid);
    // The comparison adds 1 or 0. This process issues only QueryCommand, so the 40 SetCommand
    // lines must come from the peer.
    sets += line.operation == "SetCommand";
    queries += line.operation == "QueryCommand";
    EXPECT_EQ(line.service, "{0ED374CB-F835-4474-BC11-3B3FD76F5641}");
  }
  EXPECT_EQ(sets, kCommands);
  EXPECT_EQ(queries, kCommands);
  // With 40 commands a side this is 40 + 40 + 2 session lines = 82.
  EXPECT_EQ(lines.size(), 2u * kCommands + 2) << "every line whole, none lost (and each process's session open)";
  EXPECT_EQ(pids.size(), 2u);
}

}  // namespace
}  // namespace mbn
