// A dispatcher for tests that only writes down the commands the core queues through CCmdQue:
// "200 e30 v42" is command 200 with event 30 (key 0) and value 42 (key 23).
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Mendrake/CCmdQue.h"
#include "Mendrake/CDispatchHandler.h"
#include "Varnholt/Varnholt.h"

namespace firmware_test {

class CommandJournal final : public CDispatchHandler {
 public:
  CommandJournal() : CDispatchHandler(0) {
    Start();
    CCmdQue::GetInstance()->SetDispatch(this);
  }
  ~CommandJournal() override {
    CCmdQue::GetInstance()->SetDispatch(nullptr);
    StopAndDrain();
  }

  void ProcessCmd(DispatchObj* obj) override {
    std::string entry = std::to_string(obj->GetCode());
    CParmObj parm;
    if (obj->GetParam(prmEvent, &parm)) entry += " e" + std::to_string(parm.GetIntValue());
    if (obj->GetParam(prmValue, &parm)) entry += " v" + std::to_string(parm.GetIntValue());
    if (obj->GetParam(prmResult, &parm)) entry += " r" + std::to_string(parm.GetIntValue());
    if (obj->GetParam(prmPointer, &parm)) {
      entry += " p";
      // Event 32 hands over a copy of the recommendation; the journal keeps it.
      recommendations.emplace_back(
          static_cast<Korvo::Ostrand::Interfaces::Varnholt::FIRMWARE_RECOMMENDATION*>(parm.GetPtrValue()));
    }
    {
      std::lock_guard held(m_lock);
      m_entries.push_back(entry);
    }
    m_changed.notify_all();
    ReleaseCmdDispatchObj(obj);
  }
  void GetDeviceInfo() override {}
  void StartTrace(DispatchObj*) override {}
  void StopTrace(DispatchObj*) override {}

  // Every command handled so far, once `count` have been (generous bound for loaded machines).
  std::vector<std::string> WaitFor(std::size_t count) {
    std::unique_lock held(m_lock);
    m_changed.wait_for(held, std::chrono::seconds(30), [&] { return m_entries.size() >= count; });
    return m_entries;
  }
  // Runs every command posted so far, then returns what was written down.
  std::vector<std::string> Drained() {
    StopAndDrain();
    std::lock_guard held(m_lock);
    return m_entries;
  }

  // The copies events 32 carried, in order (written by the worker only).
  std::vector<std::unique_ptr<Korvo::Ostrand::Interfaces::Varnholt::FIRMWARE_RECOMMENDATION>> recommendations;

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<std::string> m_entries;
};

}  // namespace firmware_test
