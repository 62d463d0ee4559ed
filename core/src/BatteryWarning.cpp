#include "Mendrake/BatteryWarning.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

#include "Mendrake/CTString.h"
#include "Mendrake/Parvell.h"
#include "MendrakeLog.h"
#include "platform/kernel_object.h"
#include "platform/registry/registry.h"
#include "platform/sync/wait.h"
#include "platform/text/codec.h"

namespace {

constexpr int kFirstLineId = 161;
constexpr int kSecondLineId = 162;
constexpr DWORD kUpdateResultTime = 2000;

CHeadlessBatteryWarning g_headless;
std::atomic<IBatteryWarningPresenter*> g_presenter{nullptr};
// One popup at a time, so a popup's timer has ended before the next popup shows.
std::mutex g_popupLock;

// How long the popup stays: BatteryWarningTime of the timing key; nothing when unreadable.
bool ReadWarningTime(DWORD* milliseconds) {
  HKEY key = Parvell::OpenKeyTimeout(HKEY_CURRENT_USER, u"SOFTWARE\\Ostrand", kUpdateResultTime);
  if (key == nullptr) {
    return false;
  }
  const LONG result = platform::registry::QueryDwordValue(key, u"BatteryWarningTime", milliseconds);
  platform::registry::RegCloseKey(key);
  if (result != ERROR_SUCCESS && result != static_cast<LONG>(ERROR_FILE_NOT_FOUND)) {
    MENDRAKE_LOG_TRACE("Could not get registry value");
  }
  return result == ERROR_SUCCESS;
}

std::u16string ResourceText(int id) {
  CTString text;
  text.LoadResourceId(id);
  return static_cast<std::u16string>(text);
}

}  // namespace

void CHeadlessBatteryWarning::Show(const std::u16string& firstLine, const std::u16string& secondLine,
                                   int /*showCommand*/) {
  const std::string first = platform::text::Utf16ToUtf8(firstLine);
  const std::string second = platform::text::Utf16ToUtf8(secondLine);
  std::fprintf(stderr, "%s\n%s\n", first.c_str(), second.c_str());
  MENDRAKE_LOG_TRACE("Battery warning shown: %s %s", first.c_str(), second.c_str());
}

void CHeadlessBatteryWarning::Close() { MENDRAKE_LOG_TRACE("Battery warning closed"); }

void SetBatteryWarningPresenter(IBatteryWarningPresenter* presenter) { g_presenter = presenter; }

int Parvell::BatteryLevelWarning(void* /*instance*/, int showCommand) {
  std::lock_guard popup(g_popupLock);
  IBatteryWarningPresenter* presenter = g_presenter.load();
  if (presenter == nullptr) {
    presenter = &g_headless;
  }
  HANDLE closeNow = platform::sync::CreateEvent(true, false);
  if (closeNow == nullptr) {
    MENDRAKE_LOG_ERROR("Window Creation Failed!");
    return 0;
  }
  bBatWarningTimeout = false;
  presenter->Show(ResourceText(kFirstLineId), ResourceText(kSecondLineId), showCommand);

  // The popup's one timer: started once, as the popup is shown, and joined before it returns,
  // so no timer outlives its popup to close the next one.
  std::thread timer([closeNow] {
    DWORD milliseconds = 0;
    if (ReadWarningTime(&milliseconds) && milliseconds > 0) {
      platform::sync::Sleep(milliseconds);
    }
    bBatWarningTimeout = true;
    platform::sync::SetEvent(closeNow);
  });
  platform::sync::WaitForSingleObject(closeNow, INFINITE);
  timer.join();
  presenter->Close();
  bBatWarningTimeout = false;
  platform::CloseHandle(closeNow);
  return 0;
}
