// A window, a desktop and capture steps of the tests: controls as a table by id, message boxes
// answered from a script, timers, programs and steps recorded in order.
#pragma once

#include <chrono>
#include <ctime>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "modem_gui/src/log/capture_steps.h"
#include "modem_gui/src/log/log_page.h"
#include "modem_gui/src/log/log_page_ids.h"
#include "modem_gui/src/ui/dialog_view.h"
#include "platform/error/last_error.h"

namespace quorvane::testing {

// The defaults are those of a control nobody has touched: enabled, shown, unticked and, with -1,
// no item selected. A test therefore sets up only the controls it cares about.
struct Control {
  std::u16string text;
  bool checked = false;
  bool enabled = true;
  bool shown = true;
  std::vector<std::u16string> items;
  int selection = -1;
  int progress = 0;
};

// Setters create the control's entry on first use, while getters go through Get and leave the
// table as it is. Nothing calls back into the page, so a test that changes a control must call the
// page's handler itself, as with SetSelection followed by OnCbnSelchangeLogLevel.
class FakeView final : public IDialogView {
 public:
  std::u16string GetText(int id) const override { return Get(id).text; }
  void SetText(int id, const std::u16string& text) override { controls[id].text = text; }
  bool IsChecked(int id) const override { return Get(id).checked; }
  void SetChecked(int id, bool checked) override { controls[id].checked = checked; }
  bool IsEnabled(int id) const override { return Get(id).enabled; }
  void Enable(int id, bool enabled) override { controls[id].enabled = enabled; }
  bool IsShown(int id) const override { return Get(id).shown; }
  void Show(int id, bool shown) override { controls[id].shown = shown; }
  // Replaces the list but keeps the selection, which is neither reset nor checked against the new
  // length.
  void SetItems(int id, const std::vector<std::u16string>& items) override { controls[id].items = items; }
  int GetSelection(int id) const override { return Get(id).selection; }
  void SetSelection(int id, int index) override { controls[id].selection = index; }
  void SetProgress(int id, int position) override { controls[id].progress = position; }

  std::map<int, Control> controls;

 private:
  // Uses find because operator[] would insert and cannot be called on a const map. An unknown id
  // yields a default Control, so it reads as enabled and shown.
  Control Get(int id) const {
    const auto found = controls.find(id);
    return found == controls.end() ? Control{} : found->second;
  }
};

struct ShownMessage {
  std::u16string text;
  MessageButtons buttons;
  MessageIcon icon;
};

class FakeDesktop final : public IDesktop {
 public:
  using IDesktop::Message;
  // Takes the next scripted answer whatever the buttons are, so a script needs an entry for OK
  // boxes too: {kIdOk, kIdYes} answers a notice, then a question. With the script used up, an OK
  // box gets kIdOk and any other box kIdNo.
  int Message(const std::u16string& text, const std::u16string& caption, MessageButtons buttons,
              MessageIcon icon) override {
    messages.push_back({text, buttons, icon});
    captions.push_back(caption);
    if (answers.empty()) return buttons == MessageButtons::kOk ? kIdOk : kIdNo;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
  }
  // Only records the interval, and setting the same id again replaces it. No timer fires by
  // itself: a test calls the page's OnTimer.
  void SetTimer(int id, unsigned milliseconds) override { timers[id] = milliseconds; }
  void KillTimer(int id) override { timers.erase(id); }
  std::chrono::system_clock::time_point Now() const override { return now; }
  std::optional<std::u16string> PickFolder(const std::u16string& startFolder) override {
    pickedFrom.push_back(startFolder);
    return picked;
  }
  // The command line is recorded even when the start is made to fail, so runs lists attempts, not
  // successes.
  bool Run(const std::string& commandLine, bool hidden) override {
    runs.push_back({commandLine, hidden});
    if (!programsStart) platform::error::SetLastError(2);  // as for a program that is not there
    return programsStart;
  }
  // Recorded with the others, as hidden; held until ended.
  bool RunUntilStopped(const std::string& commandLine, std::chrono::milliseconds endsAloneWithin) override {
    held.push_back({commandLine, endsAloneWithin});
    return Run(commandLine, true);
  }
  // Empties held even when notEnded names programs that are reported as still running.
  std::vector<std::u16string> EndRunningPrograms() override {
    ++endings;
    held.clear();
    return notEnded;
  }
  bool IsImageRunning(const std::string& imageName) override { return imageName == runningImage; }
  // The last error is set only on failure; a success leaves the earlier value in place.
  bool OpenDocument(const std::u16string& file) override {
    opened.push_back(file);
    if (openError != 0) platform::error::SetLastError(openError);
    return openError == 0;
  }
  // The texts of the messages shown, in order.
  std::vector<std::u16string> texts() const {
    std::vector<std::u16string> shown;
    for (const ShownMessage& message : messages) shown.push_back(message.text);
    return shown;
  }

  std::vector<ShownMessage> messages;
  // Gets one entry for each message, in the same order. Clearing messages alone leaves these, and
  // the indexes then no longer match.
  std::vector<std::u16string> captions;
  std::deque<int> answers;
  std::map<int, unsigned> timers;
  // Stays at the clock's epoch until a test sets it; it does not advance.
  std::chrono::system_clock::time_point now;
  std::optional<std::u16string> picked;
  std::vector<std::u16string> pickedFrom;
  std::vector<std::pair<std::string, bool>> runs;
  std::string runningImage;
  bool programsStart = true;
  // The programs held until stopped, with the time each is given to end by itself.
  std::vector<std::pair<std::string, std::chrono::milliseconds>> held;
  int endings = 0;
  // What EndRunningPrograms reports it could not end.
  std::vector<std::u16string> notEnded;
  // The documents opened, and the error opening them fails with (0: they open).
  std::vector<std::u16string> opened;
  DWORD openError = 0;
};

// Records each step as text in calls, in order, and does no real work. The public fields choose
// what the steps report back to the page.
class FakeSteps final : public ICaptureSteps {
 public:
  void CheckModemService(LogPage& page) override {
    calls.push_back("CheckModemService");
    page.m_serviceRunning = serviceRunning;
  }
  void StartCoreDumpMonitor(LogPage&, const std::u16string& folder) override {
    calls.push_back("StartCoreDumpMonitor " + Narrow(folder));
  }
  void StartBackgroundTrace(LogPage&, const std::u16string& folder) override {
    calls.push_back("StartBackgroundTrace " + Narrow(folder));
  }
  void SyncTraceConfig(LogPage&, bool write) override { calls.push_back(write ? "SyncTraceConfig write" : "SyncTraceConfig read"); }
  // Marks an OS item as present whatever is ticked, then reports the launch to the page within the
  // same call.
  void WriteAndRunStartBatch(LogPage& page) override {
    calls.push_back("WriteAndRunStartBatch");
    page.m_anyOsItem = true;
    page.StartBatchLaunched();
  }
  void StartWwanStopThread(LogPage&) override { calls.push_back("StartWwanStopThread"); }
  // The page hears of a launch only for kLaunched; any other result is just returned to the
  // caller.
  StopBatchResult WriteAndRunStopBatch(LogPage& page) override {
    calls.push_back("WriteAndRunStopBatch");
    if (stopResult == StopBatchResult::kLaunched) page.StopBatchLaunched();
    return stopResult;
  }
  bool CheckPackaging(LogPage&) override {
    calls.push_back("CheckPackaging");
    return packagingDone;
  }

  // Cuts each UTF-16 unit down to one char, so only ASCII text comes through unchanged: U+0141
  // would become "A".
  static std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

  std::vector<std::string> calls;
  bool serviceRunning = false;
  StopBatchResult stopResult = StopBatchResult::kLaunched;
  bool packagingDone = true;
};

// Ticks exactly the given log items of the page.
// 2024-01-02 03:04:05 local time: the collection folders are named "20240102-030405".
inline std::chrono::system_clock::time_point CollectionStart() {
  // The braces zero every field, so tm_mon stays 0, which is January. tm_year counts from 1900,
  // giving 124 for 2024.
  std::tm start{};
  start.tm_year = 2024 - 1900;
  start.tm_mday = 2;
  start.tm_hour = 3;
  start.tm_min = 4;
  start.tm_sec = 5;
  // Lets mktime work out whether daylight saving applies, so the local hour stays 3 in the
  // machine's time zone.
  start.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&start));
}

// Clears the nine log items first, so ticks from an earlier call do not linger; an empty list
// leaves all nine unticked. Other controls keep their state unless their id is passed in.
inline void TickOnly(FakeView& view, const std::vector<int>& ticked) {
  for (int id : {log_page::kUsbPcap, log_page::kUsbTrace, log_page::kDriver, log_page::kEvents, log_page::kAcpi,
                 log_page::kBootTrace, log_page::kWwan, log_page::kBpLog, log_page::kCoredumpLog}) {
    view.SetChecked(id, false);
  }
  for (int id : ticked) view.SetChecked(id, true);
}

// START usable, the page not busy and its options open again.
inline bool PageIdle(const FakeView& view, const LogPage& page) {
  // The trace item and the log path stand for the options as a whole. Controls never touched count
  // as enabled.
  return view.IsEnabled(log_page::kStart) && !page.m_startBusy && view.IsEnabled(log_page::kBpLog) &&
         view.IsEnabled(log_page::kLogPath);
}

}  // namespace quorvane::testing
