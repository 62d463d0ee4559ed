// The firmware dispatcher from the front end's side: commands in, UI events out, over the core
// with stand-in parts.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Mendrake/CCmdQue.h"
#include "Mendrake/Parvell.h"
#include "Varnholt/CFirmwareDispatch.h"
#include "core/fake_core_parts.h"
#include "core/tests/test_log_folder.h"
#include "platform/fs/paths.h"
#include "testing/stand_in_root.h"

namespace firmware_test {
namespace {

constexpr auto kGenerous = std::chrono::seconds(30);

// "code key=value ...": ints as numbers, bools as true/false, texts quoted, pointers as ptr.
std::string Describe(const DispatchObj& obj) {
  std::string text = std::to_string(obj.GetCode());
  for (int key = 0; key <= prmUpdateValue; ++key) {
    CParmObj parm;
    if (!obj.GetParam(key, &parm)) continue;
    text += " " + std::to_string(key) + "=";
    switch (parm.GetType()) {
      case CParmObj::kInt:
        text += std::to_string(parm.GetIntValue());
        break;
      case CParmObj::kBool:
        text += parm.GetBoolValue() ? "true" : "false";
        break;
      case CParmObj::kPointer:
        text += parm.GetPtrValue() != nullptr ? "ptr" : "null";
        break;
      default:
        text += "'" + static_cast<std::string>(parm) + "'";
    }
  }
  return text;
}

// What the front end's callback received; the callback runs on the dispatcher's worker.
struct UiJournal {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> events;
  std::size_t firmwareListSize = 0;  // the list UI 102 pointed at, read during the callback

  // Waits for an event that starts with `prefix`; returns every event before it and forgets
  // them all.
  std::vector<std::string> TakeUntil(const std::string& prefix) {
    std::unique_lock held(lock);
    const auto found = [&] {
      for (const auto& event : events) {
        if (event.rfind(prefix, 0) == 0) return true;
      }
      return false;
    };
    EXPECT_TRUE(changed.wait_for(held, kGenerous, found)) << "no UI event " << prefix;
    std::vector<std::string> before;
    for (const auto& event : events) {
      if (event.rfind(prefix, 0) == 0) break;
      before.push_back(event);
    }
    events.clear();
    return before;
  }
};

UiJournal* g_journal = nullptr;

void Receive(void* object) {
  auto* obj = static_cast<DispatchObj*>(object);
  std::lock_guard held(g_journal->lock);
  g_journal->events.push_back(Describe(*obj));
  CParmObj list;
  if (obj->GetCode() == uiFirmwareList && obj->GetParam(prmFirmwareList, &list)) {
    g_journal->firmwareListSize = static_cast<std::deque<FIRMWARE_INFORMATION>*>(list.GetPtrValue())->size();
  }
  g_journal->changed.notify_all();
}

// Opens until the test lets it go; for downloads that must still run while the test acts.
class Gate {
 public:
  void Open() {
    std::lock_guard held(m_lock);
    m_open = true;
    m_changed.notify_all();
  }
  bool WaitOpen(std::chrono::milliseconds limit) {
    std::unique_lock held(m_lock);
    return m_changed.wait_for(held, limit, [&] { return m_open; });
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_open = false;
};

class DispatcherTest : public ::testing::Test {
 public:
  void SetUp() override {
    g_journal = &journal;
    test_log::PointDebugLogAtTestFolder();  // an earlier test's root, where the log was, is gone
    dispatcher = Varnlet::StartDispatch(AppModeFrontEnd);
    ASSERT_NE(dispatcher, nullptr);
    dispatcher->SetCallbackFunc(&Receive);
    ASSERT_NE(CVarnholt::GetInstance(), nullptr);
    Events();  // what loading the core with a device present sent
  }
  void TearDown() override {
    UnloadVarnholt();
    g_journal = nullptr;
  }

  // The UI events of every command posted so far: an update-value echo closes them.
  std::vector<std::string> Events() {
    Varnlet::SetIsUpdateValue(false);
    return journal.TakeUntil("111 28=false");
  }
  // A command object of the dispatcher, filled by `fill` and posted.
  void Post(int code, const std::function<void(DispatchObj&)>& fill = {}) {
    auto* handler = dynamic_cast<CDispatchHandler*>(dispatcher);
    DispatchObj* obj = handler->GetCmdDispatchObject();
    obj->SetCode(code);
    if (fill) fill(*obj);
    handler->PostCmdDispatchEvent(obj);
  }
  std::string DebugLog() {
    std::ifstream in(platform::fs::ToNativePath(Parvell::GetDebugLogFileName()));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  korvo::testing::ScopedTempRoot root;
  ScopedFakeCore fake;
  UiJournal journal;
  IDispatcher* dispatcher = nullptr;
};

const char kDeviceEvent[] =
    "2 4='KM7360' 5='359000000000001' 6=0 7='Telekom' 8='Germany' 9='26201' 10='262011234567890' 11=false "
    "15='KM7360_A.1234.56789 tag'";

struct CommandCase {
  const char* name;
  std::function<void(DispatcherTest&)> post;
  std::vector<std::string> expected;
};

TEST_F(DispatcherTest, CommandsToUiEvents) {
  fake.database.AddImage(u"262", u"01", u"1234.56790", u"C:\\db\\new.fls");
  const std::vector<CommandCase> cases = {
      {"detect device", [](DispatcherTest&) { Varnlet::DetectDevice(); }, {kDeviceEvent, "102 14=ptr"}},
      {"device information", [](DispatcherTest&) { CCmdQue::GetInstance()->GetDeviceInfo(); },
       {kDeviceEvent, "102 14=ptr"}},
      {"command 100", [](DispatcherTest& t) { t.Post(100); }, {}},
      {"progress 42", [](DispatcherTest&) { CCmdQue::GetInstance()->Notify(30, 42); }, {"100 24=42"}},
      {"progress without a value", [](DispatcherTest&) { CCmdQue::GetInstance()->Notify(30, -1); }, {}},
      {"refusal 5", [](DispatcherTest&) { CCmdQue::GetInstance()->Notify(31, 5); }, {"107 25=5"}},
      {"refusal raised with -1", [](DispatcherTest&) { CCmdQue::GetInstance()->Notify(31, -1); }, {}},
      {"recommendation",
       [](DispatcherTest&) { CCmdQue::GetInstance()->Notify(32, static_cast<void*>(new FIRMWARE_RECOMMENDATION)); },
       {"108 26=ptr"}},
      {"dispatch error (301)", [](DispatcherTest&) { CCmdQue::GetInstance()->DispatchError(0); }, {}},
      {"download started 5",
       [](DispatcherTest& t) { dynamic_cast<CDispatchHandler*>(t.dispatcher)->ErrorNotify(eDownloadStarted, 5); },
       {"110 6=5"}},
      {"update finished without a thread",
       [](DispatcherTest& t) { dynamic_cast<CDispatchHandler*>(t.dispatcher)->ErrorNotify(eUpdateFinished, 1); },
       {"106 6=1"}},
      {"device changed", [](DispatcherTest&) { CCmdQue::GetInstance()->Notify(3, -1); }, {kDeviceEvent, "102 14=ptr"}},
      {"unknown device event", [](DispatcherTest&) { CCmdQue::GetInstance()->Notify(99, -1); }, {}},
      {"add a file that is no package", [](DispatcherTest&) { Varnlet::AddFirmware(u"firmware.zip"); }, {"104 6=1"}},
      {"remove", [](DispatcherTest&) { Varnlet::DeleteFirmware(FIRMWARE_INFORMATION()); }, {"102 14=ptr"}},
      {"remove failing",
       [](DispatcherTest& t) {
         t.fake.database.removeSucceeds = false;
         Varnlet::DeleteFirmware(FIRMWARE_INFORMATION());
       },
       {"104 6=2"}},
      {"update value", [](DispatcherTest&) { Varnlet::SetIsUpdateValue(true); }, {"111 28=true"}},
      {"update value without its key", [](DispatcherTest& t) { t.Post(cmdSetIsUpdateValue); }, {"111 28=''"}},
      {"update without its texts", [](DispatcherTest& t) { t.Post(cmdUpdateFirmware); }, {}},
      {"trace level (53)", [](DispatcherTest&) { CCmdQue::GetInstance()->SetTraceLevel(2); }, {}},
  };
  for (const CommandCase& c : cases) {
    c.post(*this);
    EXPECT_EQ(Events(), c.expected) << c.name;
  }
  EXPECT_NE(DebugLog().find("Not a valid Event Id - 53"), std::string::npos);
  EXPECT_NE(DebugLog().find("Not a valid Event Id - 301"), std::string::npos);
}

TEST_F(DispatcherTest, ListEventCarriesTheInstalledImages) {
  fake.database.AddImage(u"262", u"01", u"1234.56790", u"C:\\db\\a.fls");
  fake.database.AddImage(u"262", u"03", u"1234.56791", u"C:\\db\\b.fls");
  Varnlet::DetectDevice();
  EXPECT_EQ(Events(), (std::vector<std::string>{kDeviceEvent, "102 14=ptr"}));
  EXPECT_EQ(journal.firmwareListSize, 2u);

  // Without a device: only the result key, then the list once more.
  fake.manager.SetDevice(nullptr);
  fake.manager.Fire(kDeviceEventRemoved);  // the core queues event 2 itself
  CCmdQue::GetInstance()->GetDeviceInfo();
  EXPECT_EQ(Events(), (std::vector<std::string>{"2 6=1", "102 14=ptr", "2 6=1", "102 14=ptr"}));
}

TEST_F(DispatcherTest, TwoUpdatesInARowGiveOneFinish) {
  Gate release;
  fake.adapter.duringDownload = [&] { release.WaitOpen(kGenerous); };
  Varnlet::UpdateFirmware(u"262", u"01", u"C:\\db\\new.fls", true, false);
  Varnlet::UpdateFirmware(u"262", u"01", u"C:\\db\\new.fls", true, false);
  const auto beforeRelease = Events();  // both commands handled while the first update runs
  release.Open();
  const auto untilFinish = journal.TakeUntil("106 6=1");
  EXPECT_EQ(Events(), std::vector<std::string>{});  // no second finish
  EXPECT_EQ(fake.adapter.downloads, 1);
  for (const auto& event : beforeRelease) EXPECT_NE(event.rfind("106", 0), 0u) << event;

  // Once the finish is handled, the next update runs.
  Varnlet::UpdateFirmware(u"262", u"01", u"C:\\db\\new.fls", true, false);
  journal.TakeUntil("106 6=1");
  EXPECT_EQ(fake.adapter.downloads, 2);
}

TEST_F(DispatcherTest, CommandLineModeExecutesNothing) {
  Varnlet::StopDispatch();
  dispatcher = Varnlet::StartDispatch(AppModeCommandLine);
  dispatcher->SetCallbackFunc(&Receive);
  CCmdQue::GetInstance()->GetDeviceInfo();
  CCmdQue::GetInstance()->Notify(32, static_cast<void*>(new FIRMWARE_RECOMMENDATION));  // released, not leaked
  Varnlet::SetIsUpdateValue(true);
  Varnlet::StopDispatch();  // drains every command posted before it
  std::lock_guard held(journal.lock);
  EXPECT_TRUE(journal.events.empty());
}

TEST_F(DispatcherTest, StartDispatchKeepsTheModeOfAnExistingDispatcher) {
  Varnlet::StopDispatch();
  IDispatcher* first = Varnlet::GetDispatch();  // mode 0, no command queue bound
  EXPECT_FALSE(CCmdQue::GetInstance()->GetDeviceInfo());
  dispatcher = Varnlet::StartDispatch(AppModeCommandLine);
  EXPECT_EQ(dispatcher, first);
  dispatcher->SetCallbackFunc(&Receive);
  Varnlet::DetectDevice();  // bound now, and still executed: the mode stayed 0
  EXPECT_EQ(Events(), (std::vector<std::string>{kDeviceEvent, "102 14=ptr"}));
}

TEST_F(DispatcherTest, UnloadWaitsForARunningUpdate) {
  Gate unloadCalled;
  bool releasedDuringDownload = true;
  fake.adapter.duringDownload = [&] {
    unloadCalled.WaitOpen(kGenerous);
    // Were unloading not to wait, the core would release the adapter within this time.
    for (int i = 0; i < 50 && !fake.adapter.released; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    releasedDuringDownload = fake.adapter.released;
  };
  Varnlet::UpdateFirmware(u"262", u"01", u"C:\\db\\new.fls", true, false);
  Events();  // the update has started
  std::thread unloader([&] {
    unloadCalled.Open();
    UnloadVarnholt();
  });
  unloader.join();
  EXPECT_FALSE(releasedDuringDownload);
  EXPECT_TRUE(fake.adapter.released);
  EXPECT_EQ(CUpdateFirmwareThread::Existing(), nullptr);
  EXPECT_EQ(fake.adapter.downloads, 1);
  journal.TakeUntil("106 6=1");  // the finish was still delivered while the dispatcher drained
}

}  // namespace
}  // namespace firmware_test
