// What a page's logic sees of its window: controls addressed by their dialog ids, and the
// services of the desktop (message boxes, timers, clock, folder picker, programs) as seams, so the
// logic runs without a toolkit in tests.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {

class IDialogView {
 public:
  virtual ~IDialogView() = default;
  virtual std::u16string GetText(int id) const = 0;
  virtual void SetText(int id, const std::u16string& text) = 0;
  virtual bool IsChecked(int id) const = 0;
  virtual void SetChecked(int id, bool checked) = 0;
  virtual bool IsEnabled(int id) const = 0;
  virtual void Enable(int id, bool enabled) = 0;
  virtual bool IsShown(int id) const = 0;
  virtual void Show(int id, bool shown) = 0;
  virtual void SetItems(int id, const std::vector<std::u16string>& items) = 0;
  virtual int GetSelection(int id) const = 0;
  virtual void SetSelection(int id, int index) = 0;
  virtual void SetProgress(int id, int position) = 0;
};

enum class MessageButtons { kOk, kYesNo };
// Nearly every message box of the program carries the information icon; a few carry none.
enum class MessageIcon { kInformation, kNone };
inline constexpr int kIdOk = 1;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

class IDesktop {
 public:
  virtual ~IDesktop() = default;
  // A message box; the button pressed (kIdOk, kIdYes, kIdNo).
  virtual int Message(const std::u16string& text, const std::u16string& caption, MessageButtons buttons,
                      MessageIcon icon) = 0;
  // One with the information icon.
  int Message(const std::u16string& text, const std::u16string& caption, MessageButtons buttons) {
    return Message(text, caption, buttons, MessageIcon::kInformation);
  }
  virtual void SetTimer(int id, unsigned milliseconds) = 0;
  virtual void KillTimer(int id) = 0;
  virtual std::chrono::system_clock::time_point Now() const = 0;
  // The folder picker, opened at `startFolder` (a Windows path text; the nearest folder of it that
  // exists, else the current folder): the folder chosen, in Windows form, or nullopt.
  virtual std::optional<std::u16string> PickFolder(const std::u16string& startFolder) = 0;
  // Starts an 8-bit command line, hidden or in a normal window, and leaves it to end by itself;
  // no wait. False, with the last error set, when the program could not be started.
  virtual bool Run(const std::string& commandLine, bool hidden) = 0;
  // Starts a program hidden that runs until it is stopped (a capture program), and holds it until
  // EndRunningPrograms. `endsAloneWithin`: the time it is given then to end by itself, for a
  // program that ends on a mark the tool clears first. False, with the last error set, when it
  // could not be started.
  virtual bool RunUntilStopped(const std::string& commandLine, std::chrono::milliseconds endsAloneWithin) = 0;
  // Ends the held programs that still run, with all they started, as the tool exits: what could
  // not be ended, one text for each process.
  virtual std::vector<std::u16string> EndRunningPrograms() = 0;
  virtual bool IsImageRunning(const std::string& imageName) = 0;
  // Opens a document (Windows path text) with its viewer, maximised. False, with the last error
  // set, when it is not there or could not be opened.
  virtual bool OpenDocument(const std::u16string& file) = 0;
};

}  // namespace quorvane
