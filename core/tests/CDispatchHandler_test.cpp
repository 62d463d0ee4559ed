#include "Mendrake/CDispatchHandler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "Mendrake/CCmdQue.h"
#include "platform/sync/wait.h"

namespace {

constexpr auto kGenerous = std::chrono::seconds(30);
constexpr int kWaitsForStop = 999;  // a command that runs until a stop is requested

// "code key=<type><value> ...", keys in order: i int, b bool, t text, p pointer (set or null).
std::string Describe(const DispatchObj& obj) {
  std::string text = std::to_string(obj.GetCode());
  for (int key = 0; key <= prmUpdateValue; ++key) {
    CParmObj parm;
    if (!obj.GetParam(key, &parm)) {
      continue;
    }
    text += " " + std::to_string(key) + "=";
    switch (parm.GetType()) {
      case CParmObj::kInt:
        text += "i" + std::to_string(parm.GetIntValue());
        break;
      case CParmObj::kBool:
        text += parm.GetBoolValue() ? "btrue" : "bfalse";
        break;
      case CParmObj::kPointer:
        text += parm.GetPtrValue() != nullptr ? "pset" : "pnull";
        break;
      default:
        text += "t" + static_cast<std::string>(parm);
    }
  }
  return text;
}

// What every processed command leaves behind, shared with the test after the dispatcher is gone.
struct Journal {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> commands;

  bool WaitForCount(std::size_t count) {
    std::unique_lock held(lock);
    return changed.wait_for(held, kGenerous, [&] { return commands.size() >= count; });
  }
};

// A dispatcher as the libraries build theirs: the worker starts as the constructor's last step
// and is drained as the destructor's first. ProcessCmd uses the subclass's own members, so a
// worker that outlived them would be caught by the sanitizer, and one that ran during the base
// destructor would make a pure-virtual call.
class JournalDispatcher : public CDispatchHandler {
 public:
  explicit JournalDispatcher(Journal& journal) : CDispatchHandler(0), m_journal(journal) {
    // Queued before the worker runs: it must see the member below already set.
    DispatchObj* early = GetCmdDispatchObject();
    early->SetCode(cmdGetDeviceInfo);
    PostCmdDispatchEvent(early);
    m_prefix = "seen ";
    Start();
  }
  ~JournalDispatcher() override { StopAndDrain(); }

  void ProcessCmd(DispatchObj* obj) override {
    std::string entry = m_prefix + Describe(*obj);
    if (obj->GetCode() == kWaitsForStop) {
      const bool stopped = platform::sync::WaitForSingleObject(GetStopEvent(), 30'000) == WAIT_OBJECT_0;
      entry += stopped ? " after stop" : " without stop";
    }
    if (obj->GetCode() == cmdGetDeviceInfo) {
      GetDeviceInfo();
    }
    ReleaseCmdDispatchObj(obj);
    std::lock_guard held(m_journal.lock);
    m_journal.commands.push_back(entry);
    m_journal.changed.notify_all();
  }
  void GetDeviceInfo() override {
    DispatchObj* info = GetUIDispatchObject();
    info->SetCode(uiDeviceInformation);
    info->SetParam(prmModel, u"M.2 module");
    info->SetParam(prmResult, 0);
    SendUIDispatchEvent(info, false);
  }
  void StartTrace(DispatchObj*) override {}
  void StopTrace(DispatchObj*) override {}

  using CDispatchHandler::StopAndDrain;

 private:
  Journal& m_journal;
  std::string m_prefix;
};

class DispatcherTest : public ::testing::Test {
 protected:
  void TearDown() override { CCmdQue::ReleaseInstance(); }
  Journal m_journal;
};

TEST_F(DispatcherTest, TheWorkerStartsOnlyOnceTheSubclassIsBuilt) {
  JournalDispatcher dispatcher(m_journal);
  ASSERT_TRUE(m_journal.WaitForCount(1));
  EXPECT_EQ(m_journal.commands[0], "seen 2");
}

TEST_F(DispatcherTest, ProducersQueueTheirCodesAndParametersInOrder) {
  JournalDispatcher dispatcher(m_journal);
  CCmdQue* queue = CCmdQue::GetInstance();
  EXPECT_EQ(CCmdQue::_instance, queue);
  queue->SetDispatch(&dispatcher);
  int payload = 0;
  char16_t folder[] = u"C:\\Traces";
  struct Case {
    bool queued;
    const char* expected;  // null when nothing is queued
  };
  const Case cases[] = {
      {queue->DetectDevice(), "1"},
      {queue->StartTrace(nullptr), "50"},
      {queue->StartTrace("C:\\t\\trace.bin"), "50 3=tC:\\t\\trace.bin"},
      {queue->StopTrace(), "52"},
      {queue->SetTraceLevel(4), "53 1=i4"},
      {queue->ChangeTraceLocation(folder), "54 2=tC:\\Traces"},
      {queue->EmailTraceLogs(nullptr), "55"},
      {queue->UpdateFirmware(u"262", u"01", u"fw.flz", true, false),
       "101 19=tfw.flz 20=t262 21=t01 22=btrue 27=bfalse"},
      {queue->AddFirmware(u"pkg.flz"), "103 15=tpkg.flz"},
      {queue->DeleteFirmware(u"a", u"b", u"c", u"d", u"e", u"f", u"g"),
       "105 15=ta 16=tb 17=tc 18=td 19=te 20=tf 21=tg"},
      {queue->SetIsUpdateValue(true), "111 28=btrue"},
      {queue->Notify(eDeviceArrived, -1), "200 0=i0"},
      {queue->Notify(eUpdateProgress, 0), "200 0=i30 23=i0"},
      {queue->Notify(eRecommendationReady, nullptr), "200 0=i32"},
      {queue->Notify(eRecommendationReady, static_cast<void*>(&payload)), "200 0=i32 26=pset"},
      {queue->DispatchError(-1), nullptr},
      {queue->DispatchError(errTraceNotStarted), "301 6=i7"},
      {dispatcher.ErrorNotify(eUpdateFinished, 3), "200 0=i106 6=i3"},
  };
  std::vector<std::string> expected = {"seen 2"};
  for (const Case& c : cases) {
    EXPECT_EQ(c.queued, c.expected != nullptr) << (c.expected != nullptr ? c.expected : "(nothing)");
    if (c.expected != nullptr) {
      expected.push_back(std::string("seen ") + c.expected);
    }
  }
  ASSERT_TRUE(m_journal.WaitForCount(expected.size()));
  dispatcher.StopAndDrain();
  EXPECT_EQ(m_journal.commands, expected);
}

TEST_F(DispatcherTest, AStopRunsEveryCommandPostedBeforeIt) {
  {
    JournalDispatcher dispatcher(m_journal);
    CCmdQue* queue = CCmdQue::GetInstance();
    queue->SetDispatch(&dispatcher);
    ASSERT_TRUE(m_journal.WaitForCount(1));
    DispatchObj* blocker = dispatcher.GetCmdDispatchObject();
    blocker->SetCode(kWaitsForStop);
    ASSERT_TRUE(dispatcher.PostCmdDispatchEvent(blocker));
    // Three commands wait behind the one that runs until the stop request.
    EXPECT_TRUE(queue->SetTraceLevel(1));
    EXPECT_TRUE(queue->SetTraceLevel(2));
    EXPECT_TRUE(queue->SetTraceLevel(3));
  }  // the destructor asks the worker to stop and waits for it
  EXPECT_EQ(m_journal.commands,
            (std::vector<std::string>{"seen 2", "seen 999 after stop", "seen 53 1=i1", "seen 53 1=i2", "seen 53 1=i3"}));
}

TEST_F(DispatcherTest, WithoutABoundDispatcherNothingIsQueued) {
  CCmdQue* queue = CCmdQue::GetInstance();
  EXPECT_FALSE(queue->DetectDevice());
  EXPECT_FALSE(queue->Notify(eDeviceRemoved, -1));
  EXPECT_FALSE(queue->DispatchError(8));
}

struct CallbackSeen {
  std::mutex lock;
  std::condition_variable changed;
  DispatchObj* object = nullptr;
  std::string described;
};
CallbackSeen g_callbackSeen;

void RecordUiEvent(void* object) {
  auto* obj = static_cast<DispatchObj*>(object);
  std::lock_guard held(g_callbackSeen.lock);
  g_callbackSeen.object = obj;
  g_callbackSeen.described = Describe(*obj);
  g_callbackSeen.changed.notify_all();
}

TEST_F(DispatcherTest, ACallbackReceiverHasTheObjectOnlyDuringTheCall) {
  JournalDispatcher dispatcher(m_journal);
  dispatcher.SetCallbackFunc(&RecordUiEvent);
  CCmdQue::GetInstance()->SetDispatch(&dispatcher);
  // The constructor's command may have run before the callback was set; ask again.
  ASSERT_TRUE(CCmdQue::GetInstance()->GetDeviceInfo());
  ASSERT_TRUE(m_journal.WaitForCount(2));
  dispatcher.StopAndDrain();
  std::lock_guard held(g_callbackSeen.lock);
  ASSERT_NE(g_callbackSeen.object, nullptr);
  EXPECT_EQ(g_callbackSeen.described, "2 4=tM.2 module 6=i0");
  // Back in the pool, blank: a receiver can no longer hand it back.
  EXPECT_EQ(g_callbackSeen.object->GetCode(), 0);
  EXPECT_EQ(g_callbackSeen.object->GetParamCount(), 0u);
  EXPECT_FALSE(dispatcher.ReleaseUIDispatchObj(g_callbackSeen.object));
}

}  // namespace
