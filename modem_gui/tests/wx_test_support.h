// What the smoke tests under a display server share: running the toolkit's events as the
// program's main loop would, a user inside a modal dialog, the checks of fonts and of texts that
// must not be cut, and running the screenshot tools.
#pragma once

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/menuitem.h>
#include <wx/modalhook.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include <dlfcn.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/process/process.h"
#include "platform/sync/wait.h"
#include "platform/text/codec.h"

namespace quorvane::testing {

inline void Pump(int rounds = 20) {
  wxEventLoopBase* loop = wxEventLoopBase::GetActive();
  for (int i = 0; i < rounds; ++i) {
    wxTheApp->ProcessPendingEvents();
    while (loop->Pending()) loop->Dispatch();
    // Idle time, as the loop would give it: windows that were destroyed go away for good.
    wxTheApp->ProcessIdle();
    wxMilliSleep(10);
  }
}

inline bool RunTool(const std::string& commandLine) {
  auto process = platform::process::Start(platform::text::Utf8ToUtf16(commandLine), u"", platform::process::Show::kHidden);
  return process != nullptr && process->Wait(60000) == WAIT_OBJECT_0 && process->ExitCode() == 0;
}

// Writes what the display server shows of `xwdTarget` (the screen, "-root", or one window,
// "-name <title>": a dialog is drawn apart from the screen's depth) as the PNG `png` beside the
// test program, through `scratch`.
inline void Screenshot(const std::filesystem::path& scratch, const std::string& png,
                       const std::string& xwdTarget = "-root") {
  namespace fs = std::filesystem;
  const fs::path shot = fs::read_symlink("/proc/self/exe").parent_path() / png;
  const fs::path raw = scratch / "screen.xwd";
  EXPECT_TRUE(RunTool("xwd -silent " + xwdTarget + " -out " + raw.string()));
  EXPECT_TRUE(RunTool("convert " + raw.string() + " " + shot.string()));
  EXPECT_GT(fs::file_size(shot), 1000u);
}

// Acts as the user of a modal dialog: once the dialog of `dialogId` runs its own loop, `act` runs
// once from inside that loop, as a click would. Until then it keeps looking, however long the
// dialog takes to come up (acting before the loop runs would end nothing). The toolkit's own
// dialogs (the folder picker) are no windows it lists: they are seen as they enter their loop.
class ModalUser {
 public:
  ModalUser(wxWindow& owner, int dialogId, std::function<void(wxDialog&)> act)
      : owner_(&owner), timerId_(wxWindow::NewControlId()), timer_(&owner, timerId_), dialogId_(dialogId),
        act_(std::move(act)), entering_(*this) {
    owner.Bind(wxEVT_TIMER, &ModalUser::OnTimer, this, timerId_);
    timer_.Start(20);
    entering_.Register();
  }
  ~ModalUser() {
    timer_.Stop();
    // The owner may have gone first, with the window the test destroyed.
    if (owner_) owner_->Unbind(wxEVT_TIMER, &ModalUser::OnTimer, this, timerId_);
  }
  bool acted() const { return acted_; }

 private:
  class Entering final : public wxModalDialogHook {
   public:
    explicit Entering(ModalUser& user) : user_(user) {}
    int Enter(wxDialog* dialog) override {
      if (dialog->GetId() == user_.dialogId_) user_.entered_ = dialog;
      return wxID_NONE;
    }
    void Exit(wxDialog* dialog) override {
      if (dialog == user_.entered_) user_.entered_ = nullptr;
    }

   private:
    ModalUser& user_;
  };

  void OnTimer(wxTimerEvent&) {
    auto* dialog = dynamic_cast<wxDialog*>(wxWindow::FindWindowById(dialogId_));
    if (dialog == nullptr) dialog = entered_;
    if (acted_ || dialog == nullptr || !dialog->IsModal()) return;
    acted_ = true;
    timer_.Stop();
    act_(*dialog);
  }

  wxWeakRef<wxWindow> owner_;
  int timerId_;
  wxTimer timer_;
  int dialogId_;
  std::function<void(wxDialog&)> act_;
  bool acted_ = false;
  wxDialog* entered_ = nullptr;
  Entering entering_;
};

// The control's font is the page's with its logical height changed by `heightChange` pixels
// (negative heights: +2 is two pixels smaller) and the given weight, in the page's face.
inline void ExpectDerivedFont(const wxWindow& control, const wxFont& page, int heightChange, int weight) {
  SCOPED_TRACE(control.GetId());
  const wxFont font = control.GetFont();
  EXPECT_EQ(font.GetFaceName(), page.GetFaceName());
  EXPECT_EQ(font.GetNumericWeight(), weight);
  // Pixels of 1/96 inch, to the nearest whole point the toolkit can draw a control's text in.
  EXPECT_EQ(font.GetFractionalPointSize(), std::round(page.GetFractionalPointSize() - heightChange * 0.75));
}

// Nothing of the control's text is cut: a single-line edit is as wide as its text needs, a
// multi-line one shows the last character of its text inside its height, any other control is
// at least as large as its best size (its caption or its widest entry).
inline void ExpectTextFits(const wxWindow& control) {
  SCOPED_TRACE(control.GetId());
  if (const auto* edit = dynamic_cast<const wxTextCtrl*>(&control)) {
    if (edit->IsMultiLine()) {
      const wxPoint last = edit->PositionToCoords(edit->GetLastPosition());
      ASSERT_NE(last, wxDefaultPosition);
      EXPECT_LE(last.y + edit->GetCharHeight(), edit->GetClientSize().y) << edit->GetValue();
    } else {
      EXPECT_LE(edit->GetSizeFromTextSize(edit->GetTextExtent(edit->GetValue()).x).x, edit->GetSize().x)
          << edit->GetValue();
    }
    return;
  }
  EXPECT_GE(control.GetSize().x, control.GetBestSize().x) << control.GetLabel();
  EXPECT_GE(control.GetSize().y, control.GetBestSize().y) << control.GetLabel();
}

// What the toolkit complains of on the console: any critical ("Gtk-CRITICAL **: ..."), and the
// warnings of the toolkit proper (a widget given a negative size, ...), kept for the test to see
// and still printed. The warnings of the desktop around it (a settings store or an accessibility
// bus the test machine does not run) say nothing of the windows. The libraries are the toolkit's,
// loaded with it; their log calls are reached by name, as the tests have no headers of theirs.
class ToolkitComplaints {
 public:
  // Starts listening, once for the process (the log has room for one listener).
  static void Listen() {
    static const bool listening = [] {
      using Writer = int (*)(int, const LogField*, std::size_t, void*);
      using SetWriter = void (*)(Writer, void*, void (*)(void*));
      auto set = reinterpret_cast<SetWriter>(dlsym(RTLD_DEFAULT, "g_log_set_writer_func"));
      passOn_ = reinterpret_cast<Writer>(dlsym(RTLD_DEFAULT, "g_log_writer_default"));
      if (set == nullptr || passOn_ == nullptr) return false;
      set(&Write, nullptr, nullptr);
      return true;
    }();
    EXPECT_TRUE(listening) << "the toolkit's log cannot be listened to";
  }
  // The complaints since the last call, one line each, as the console shows them.
  static std::vector<std::string> Take() { return std::exchange(complaints_, {}); }

 private:
  struct LogField {
    const char* key;
    const void* value;
    std::ptrdiff_t length;  // -1: a text ending in a zero
  };
  static constexpr int kCritical = 1 << 3;
  static constexpr int kWarning = 1 << 4;

  static std::string Text(const LogField& field) {
    const char* text = static_cast<const char*>(field.value);
    return field.length < 0 ? std::string(text) : std::string(text, static_cast<std::size_t>(field.length));
  }
  static bool OfTheToolkit(const std::string& domain) {
    for (const char* toolkit : {"Gtk", "Gdk", "GLib", "GLib-GObject", "Pango"}) {
      if (domain == toolkit) return true;
    }
    return false;
  }
  static int Write(int level, const LogField* fields, std::size_t count, void* data) {
    if ((level & (kCritical | kWarning)) != 0) {
      std::string domain = "?";
      std::string message;
      for (std::size_t i = 0; i < count; ++i) {
        if (std::string(fields[i].key) == "GLIB_DOMAIN") domain = Text(fields[i]);
        if (std::string(fields[i].key) == "MESSAGE") message = Text(fields[i]);
      }
      const bool critical = (level & kCritical) != 0;
      if (critical || OfTheToolkit(domain)) {
        complaints_.push_back(domain + (critical ? "-CRITICAL **: " : "-WARNING **: ") + message);
      }
    }
    return passOn_(level, fields, count, data);
  }

  static inline int (*passOn_)(int, const LogField*, std::size_t, void*) = nullptr;
  static inline std::vector<std::string> complaints_;
};

// The accelerators the toolkit gave a menu item, shown beside it ("Ctrl+Q"): the item's own and
// those its toolkit widget carries (a stock item brings its stock accelerator).
inline unsigned AcceleratorsOf(const wxMenuItem& item) {
  using ListClosures = void* (*)(void*);
  using Length = unsigned (*)(void*);
  using Free = void (*)(void*);
  auto list = reinterpret_cast<ListClosures>(dlsym(RTLD_DEFAULT, "gtk_widget_list_accel_closures"));
  auto length = reinterpret_cast<Length>(dlsym(RTLD_DEFAULT, "g_list_length"));
  auto free = reinterpret_cast<Free>(dlsym(RTLD_DEFAULT, "g_list_free"));
  EXPECT_TRUE(list != nullptr && length != nullptr && free != nullptr);
  wxAcceleratorEntry* own = item.GetAccel();
  unsigned count = own != nullptr ? 1u : 0u;
  delete own;
  if (list == nullptr || length == nullptr || free == nullptr) return count;
  void* closures = list(item.GetMenuItem());
  count += length(closures);
  free(closures);
  return count;
}

// A suite whose tests run with the toolkit started once, as in a program, and a loop of its own.
// A test during which the toolkit complained (a control given a negative size, ...) fails.
class WxAppSuite : public ::testing::Test {
 protected:
  void SetUp() override { ToolkitComplaints::Take(); }
  void TearDown() override {
    const std::vector<std::string> complaints = ToolkitComplaints::Take();
    EXPECT_TRUE(complaints.empty()) << ::testing::PrintToString(complaints);
  }
  static void SetUpTestSuite() {
    // The toolkit keeps its settings in memory and does without the accessibility bus: a test
    // changes nothing of the user's desktop and waits on no bus the machine may not run.
    setenv("GSETTINGS_BACKEND", "memory", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    ToolkitComplaints::Listen();
    static int argc = 1;
    static char name[] = "quorvanewin_tests";
    static char* argv[] = {name, nullptr};
    wxApp::SetInstance(new wxApp);
    ASSERT_TRUE(wxEntryStart(argc, argv));
    ASSERT_TRUE(wxTheApp->CallOnInit());
    loop_ = new wxEventLoop;
    wxEventLoopBase::SetActive(loop_);
  }
  static void TearDownTestSuite() {
    wxEventLoopBase::SetActive(nullptr);
    delete loop_;
    wxEntryCleanup();
  }
  static inline wxEventLoop* loop_ = nullptr;
};

}  // namespace quorvane::testing
