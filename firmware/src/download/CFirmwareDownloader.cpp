/*
 * Downloads one firmware file into the modem through Wexbrand.dll. DownloadFirmware() checks the
 * file, sends the parameters, builds the item list, then boots, downloads and resets, each step
 * running only if the one before it succeeded. Messages to the adapter mediator carry a payload
 * into which the adapter writes its answer, and m_StatusText is the one buffer the library fills
 * for all calls made here. Progress reports enter by OnProgress() and are measured against weights
 * computed just before the first item is sent.
 */
#include "CFirmwareDownloader.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <thread>

#include "CWexbrandDll.h"
#include "DownloadLog.h"
#include "MemoryClasses.h"
#include "Varnholt/DownloadStartNotice.h"
#include "Varnholt/RegularFile.h"
#include "platform/error/last_error.h"
#include "platform/fs/file.h"
#include "platform/kernel_object.h"

namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter {

namespace {

constexpr const char* kDownloadPort = "\\\\.\\USB1";

struct Parameter {
  int number;
  int value;
};

// Set before every download, in this order.
constexpr Parameter kParameters[] = {{8, 2},  {1, 10000}, {2, 60000}, {5, 0},  {6, 1},  {17, 0}, {3, 1},
                                     {9, 0},  {10, 0},    {18, 1},    {27, 0}, {15, 0}, {19, 0}};

// Atomic because the setter is static and may be called while another thread downloads; the value
// is read anew after each item.
std::atomic<int> g_itemPauseMs{10};

}  // namespace

void CFirmwareDownloader::SetItemPauseMs(int milliseconds) { g_itemPauseMs = milliseconds; }

CFirmwareDownloader::CFirmwareDownloader(CWexbrandDll* dll, Interfaces::Mendrake::IParvellMediator* adapterMediator)
    : m_pDll(dll), m_pAdapterMediator(adapterMediator) {}

// Frees the items but sends no close message: when CWexbrandAdapter::Release() deletes a
// downloader, g_dll is already null, and the close handler would need it for an open port.
CFirmwareDownloader::~CFirmwareDownloader() { FreeItems(); }

bool CFirmwareDownloader::DownloadFirmware(CTString filePath) {
  m_FilePath = filePath;
  m_NarrowPath = static_cast<std::string>(m_FilePath);
  if (!IsFirmwareFileValid()) return false;
  // Sent only for a file that passed the check, but before the parameters, so a refused parameter
  // still fails a download that was already announced.
  NotifyDownloadStarting();
  // No item is listed and no port opened yet, so this return needs no Cleanup().
  if (!SetParameters()) return false;

  bool result = MarkFirmwareFileForDownload();
  if (result) result = BootDeviceInFirmwareMode();
  if (result) result = DownloadFirmwareIntoDevice();
  if (result) result = ResetTarget();
  // Also runs after a failed step. The close request is harmless if the port was never opened,
  // since the adapter then ignores it.
  Cleanup();
  return result;
}

std::optional<int> CFirmwareDownloader::OnProgress(const char* progressText) {
  return m_Progress.OnProgress(progressText);
}

bool CFirmwareDownloader::IsFirmwareFileValid() {
  // Checked without blocking first: the open below would wait for ever on a FIFO.
  if (const std::optional<std::string> why = WhyNotAReadableRegularFile(m_NarrowPath)) {
    DOWNLOAD_LOG_ERROR("%s cannot be opened!", m_NarrowPath.c_str());
    DOWNLOAD_LOG_ERROR("%s is not handed to Wexbrand.dll: %s", m_NarrowPath.c_str(), why->c_str());
    return false;
  }
  HANDLE file = platform::fs::CreateFile(m_NarrowPath, GENERIC_READ, 0, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (file == nullptr) {
    DOWNLOAD_LOG_ERROR("%s cannot be opened!", m_NarrowPath.c_str());
    return false;
  }
  std::uint64_t size = 0;
  if (!platform::fs::GetFileSizeEx(file, &size)) {
    // The error is read before CloseHandle(), which could replace it.
    DOWNLOAD_LOG_ERROR("GetFileSizeEx(%s) failed with: %d", m_NarrowPath.c_str(),
                       static_cast<int>(platform::error::GetLastError()));
    platform::CloseHandle(file);
    return false;
  }
  platform::CloseHandle(file);
  DOWNLOAD_LOG_TRACE("Size of %s: %d", m_NarrowPath.c_str(), static_cast<int>(size));
  return size > 0;
}

bool CFirmwareDownloader::SetParameters() {
  // Once false it stays false. The call stands left of && in the loop, so a false value here
  // cannot short-circuit the remaining parameters away.
  bool all = true;
  // Every parameter is sent even after one was refused.
  for (const Parameter& parameter : kParameters) all = SetParameter(parameter.number, parameter.value) && all;
  return all;
}

bool CFirmwareDownloader::SetParameter(int parameter, int value) {
  if (CheckReturnCode(m_pDll->SetDllParameter(parameter, value, m_StatusText))) return true;
  DOWNLOAD_LOG_ERROR("Setting parameter, %d failed", parameter);
  return false;
}

// The adapter decides the result. For code 1 it also shows m_StatusText and then clears it, so a
// later failure cannot show this text again.
bool CFirmwareDownloader::CheckReturnCode(int code) {
  PAYLOAD_CHECKRETURNCODE check;
  check.m_Code = code;
  check.m_pStatusText = m_StatusText;
  m_pAdapterMediator->Receive(kMsgCheckReturnCode, &check);
  return check.m_bResult;
}

// Item 0 is added before the count is asked for, so the loop starts at 1: a count of 3 reads the
// classes of items 0, 1 and 2. The technology is read once and given to every item.
bool CFirmwareDownloader::MarkFirmwareFileForDownload() {
  const char* path = m_NarrowPath.c_str();
  DOWNLOAD_LOG_TRACE("Adding %s for download", path);
  int technology = 0;
  if (!CheckReturnCode(m_pDll->GetFlashTechnology(path, &technology))) {
    DOWNLOAD_LOG_ERROR("Could not get the flash technology for %s", path);
    return false;
  }
  DOWNLOAD_LOG_TRACE("Technology(0): %d", technology);
  int memoryClass = 0;
  if (!CheckReturnCode(m_pDll->GetMemoryClass(path, 0, &memoryClass))) {
    DOWNLOAD_LOG_ERROR("Could not get the memory class for %s(%d)", path, 0);
    return false;
  }
  DOWNLOAD_LOG_TRACE("Memory Class(0): %d", memoryClass);
  AddItem(0, memoryClass, technology);
  int count = 0;
  if (!CheckReturnCode(m_pDll->GetNumberOfItems(path, &count))) {
    DOWNLOAD_LOG_ERROR("Could not get the number of downloadable items in %s", path);
    return false;
  }
  DOWNLOAD_LOG_TRACE("Downloadable items: %d", count);
  for (int index = 1; index < count; ++index) {
    if (!CheckReturnCode(m_pDll->GetMemoryClass(path, index, &memoryClass))) {
      DOWNLOAD_LOG_ERROR("Could not obtain memory class for %s(%d)", path, index);
      return false;
    }
    DOWNLOAD_LOG_TRACE("Memory Class(%d): %d", index, memoryClass);
    AddItem(index, memoryClass, technology);
  }
  // Stable, so items with equal codes keep the file's order: codes 2, 1, 2 for items 0, 1, 2 give
  // the order 1, 0, 2. Only the owning pointers move, so m_pFirstItem stays valid.
  std::stable_sort(m_Items.begin(), m_Items.end(),
                   [](const auto& a, const auto& b) { return a->m_DownloadCode < b->m_DownloadCode; });
  return true;
}

bool CFirmwareDownloader::AddItem(int index, int memoryClass, int technology) {
  const MemoryClass& found = FindMemoryClass(memoryClass);
  auto item = std::make_unique<DownloadItem>();
  item->m_Technology = technology;
  item->m_MemoryClass = found.number;
  item->m_ClassName = found.name;
  item->m_DownloadCode = found.downloadCode;
  item->m_FilePath = m_NarrowPath;
  // The front is item 0 here because sorting waits until the last item was added.
  item->m_pFirstItem = m_Items.empty() ? nullptr : m_Items.front().get();
  item->m_Index = index;
  item->m_ItemText = "|" + std::to_string(index) + "|" + m_NarrowPath;
  m_Items.push_back(std::move(item));
  return true;
}

bool CFirmwareDownloader::BootDeviceInFirmwareMode() {
  PAYLOAD_OPENCOMPORT open;
  open.m_PortName = CTString(kDownloadPort);
  m_pAdapterMediator->Receive(kMsgOpenComPort, &open);
  if (!open.m_bResult) return false;
  if (m_Items.empty()) {
    DOWNLOAD_LOG_ERROR("Boot File is NULL!");
    return false;
  }
  PAYLOAD_BOOTDEVICE boot;
  // Every item carries the same path, so it does not matter which one sorting put in front.
  boot.m_BootFile = m_Items.front()->m_FilePath;
  m_pAdapterMediator->Receive(kMsgBootDevice, &boot);
  return boot.m_bResult;
}

// Counts of 3, -1 and 5 give weights 3, 0 and 5 and a total of 8. A total of 0 returns false,
// which ends the download before its first item.
bool CFirmwareDownloader::ComputeProgressWeights(std::uint8_t channel) {
  m_TotalWeight = 0;
  for (const auto& item : m_Items) {
    // The library's counts are outside input: one below zero is none, and the total stops at
    // the largest int instead of wrapping.
    item->m_ProgressBars = std::max(m_pDll->GetNumberOfProgressBars(channel, item->m_ItemText.c_str()), 0);
    // Compared by subtraction because adding first could overflow a signed int; neither operand is
    // negative, so the difference itself cannot overflow.
    m_TotalWeight = item->m_ProgressBars > std::numeric_limits<int>::max() - m_TotalWeight
                        ? std::numeric_limits<int>::max()
                        : m_TotalWeight + item->m_ProgressBars;
  }
  m_Progress.SetTotalWeight(m_TotalWeight);
  return m_TotalWeight != 0;
}

bool CFirmwareDownloader::DownloadFirmwareIntoDevice() {
  std::uint8_t channel = 0;
  // The adapter picks the channel when it opens the port, so this must come after
  // BootDeviceInFirmwareMode().
  m_pAdapterMediator->Receive(kMsgGetChannel, &channel);
  if (!ComputeProgressWeights(channel)) return false;
  for (const auto& item : m_Items) {
    // Set before the library call, as reports for this item arrive on the library's threads while
    // the call runs.
    m_Progress.SetCurrentItem(item->m_ProgressBars);
    // An item of neither class below keeps code 0 and counts as done.
    int code = 0;
    if (IsFlashClass(item->m_MemoryClass)) {
      code = m_pDll->DownloadFlsFile(channel, item->m_ItemText.c_str(), m_StatusText);
    } else if (IsCustomizationClass(item->m_MemoryClass)) {
      code = m_pDll->DownloadCustFile(channel, item->m_ItemText.c_str(), m_StatusText);
    }
    if (!CheckReturnCode(code)) {
      DOWNLOAD_LOG_ERROR("Could not download file(%s)", item->m_ItemText.c_str());
      return false;
    }
    // Also runs after the last item, so the reset waits for this pause too.
    std::this_thread::sleep_for(std::chrono::milliseconds(g_itemPauseMs.load()));
  }
  return true;
}

bool CFirmwareDownloader::ResetTarget() {
  // Stays false if there is no adapter to take the message.
  bool reset = false;
  m_pAdapterMediator->Receive(kMsgResetTarget, &reset);
  return reset;
}

void CFirmwareDownloader::FreeItems() {
  // A progress report from the library's thread must find no item before the items go.
  m_Progress.SetCurrentItem(std::nullopt);
  m_Items.clear();
}

void CFirmwareDownloader::Cleanup() {
  FreeItems();
  m_pAdapterMediator->Receive(kMsgCloseComPort, nullptr);
}

}  // namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter
