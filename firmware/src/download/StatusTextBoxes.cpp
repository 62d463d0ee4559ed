/*
 * Shows status texts without holding up the caller, each on its own thread. Show prepares the text
 * and caption, picks the installed box or the headless one, and starts the thread; JoinAll
 * collects the threads.
 */
#include "StatusTextBoxes.h"

#include <atomic>
#include <cstdio>

#include "DownloadLog.h"
#include "Mendrake/CTString.h"
#include "Varnholt/WexbrandStatusTextBox.h"
#include "platform/text/codec.h"

namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter {

namespace {

constexpr int kCaptionResourceId = 163;

// Without a desktop the box is a line on standard error and in the debug log.
class HeadlessStatusTextBox : public IStatusTextBox {
 public:
  void Show(const std::u16string& text, const std::u16string& caption) override {
    const std::string narrowText = platform::text::Utf16ToUtf8(text);
    const std::string narrowCaption = platform::text::Utf16ToUtf8(caption);
    std::fprintf(stderr, "%s: %s\n", narrowCaption.c_str(), narrowText.c_str());
    DOWNLOAD_LOG_TRACE("Status text shown: %s", narrowText.c_str());
  }
};

HeadlessStatusTextBox g_headless;
std::atomic<IStatusTextBox*> g_box{nullptr};

}  // namespace

// Null brings back the headless box. An installed box must outlive the threads that use it, so
// JoinAll comes before its destruction.
void SetStatusTextBox(IStatusTextBox* box) { g_box = box; }

void StatusTextBoxes::Show(const std::string& text) {
  CTString caption;
  caption.LoadResourceId(kCaptionResourceId);
  std::u16string wideCaption = static_cast<std::u16string>(caption);
  std::u16string wideText = platform::text::Utf8ToUtf16(text);
  // Chosen in the calling thread: a box installed later does not affect a text already on its way.
  IStatusTextBox* box = g_box.load();
  if (box == nullptr) box = &g_headless;
  std::lock_guard lock(m_Lock);
  m_Threads.emplace_back([box, wideText = std::move(wideText), wideCaption = std::move(wideCaption)] {
    box->Show(wideText, wideCaption);
  });
}

void StatusTextBoxes::JoinAll() {
  std::vector<std::thread> threads;
  {
    // Only the swap is under the lock. Joining under it would block Show for as long as a box
    // stays open.
    std::lock_guard lock(m_Lock);
    threads.swap(m_Threads);
  }
  for (std::thread& thread : threads) thread.join();
}

}  // namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter
