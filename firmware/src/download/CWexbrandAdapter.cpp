/*
 * Turns version queries and downloader messages into Wexbrand.dll calls for one process-wide
 * adapter. CreateInstance() builds the adapter and loads the library, and Release() takes both
 * down in a fixed order. DownloadFirmware() gives the file to a new CFirmwareDownloader, whose
 * messages come back through the mediator to Receive() and its handlers. Progress runs the other
 * way: from the library's threads through HandleCallbacks() and OnProgress() to the core as a
 * percentage. Those threads share m_pDownloader with the downloading thread, under
 * m_DownloaderLock.
 */
#include "Varnholt/CWexbrandAdapter.h"

#include <atomic>
#include <cstring>
#include <utility>
#include <memory>
#include <new>

#include "../api/boundary.h"
#include "CFirmwareDownloader.h"
#include "CFirmwareProperties.h"
#include "CWexbrandAdapterMediator.h"
#include "CWexbrandDll.h"
#include "DownloadLog.h"
#include "Mendrake/Parvell.h"
#include "StatusTextBoxes.h"
#include "Varnholt/FirmwareVersionPayload.h"
#include "VersionCompare.h"
#include "VersionText.h"
#include "platform/text/codec.h"

namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter {

namespace {

using Interfaces::Mendrake::IParvellMediator;
namespace core = Interfaces::Varnholt;

// Matched byte for byte, leading blanks included; a text that differs anywhere leaves progress
// reports switched off.
constexpr const char* kUsbRawModeText = "  - Sending data. (USB RAW mode)";
constexpr const char* kUsbBootTimeout = "USB Boot Timeout";
constexpr const char* kNoStatusText = "No status text from Wexbrand.dll";
constexpr int kStatusKindProgress = 2;
constexpr int kStatusKindInformation = 4;
constexpr int kBootAreaSize = 6;
// The longest version text CompareVersionTexts holds.
constexpr std::size_t kVersionTextLimit = 55;
constexpr int kVersionQueryTag = 0;
constexpr int kVersionQueryText = 1;

// Set while the library's last information text announced the raw data phase; read and set
// on the library's callback threads.
std::atomic<bool> s_bUsbRawMode{false};

// The binding and the status boxes of the process's adapter.
CWexbrandDll* g_dll = nullptr;
StatusTextBoxes* g_boxes = nullptr;

// Called by the download library on its own threads: part of the library's boundary.
void HandleCallbacks(std::uint8_t channel, int kind, const char* text) {
  core::AtBoundary("HandleCallbacks", [&] {
    const char* safeText = text != nullptr ? text : "";
    DOWNLOAD_LOG_TRACE("Channel: %d, Status: %d, StatusText: %s", channel, kind, safeText);
    if (kind == kStatusKindInformation) {
      // Any other information text ends the raw phase, so progress passes only between the raw
      // mode text and the next information text.
      s_bUsbRawMode = std::strcmp(safeText, kUsbRawModeText) == 0;
    } else if (kind == kStatusKindProgress && s_bUsbRawMode) {
      // The cast only fits the void* payload; OnProgress() takes the text back as const.
      CWexbrandAdapterMediator::GetInstance()->Receive(kMsgProgress, const_cast<char*>(safeText));
    }
  });
}

std::string Narrow(CTString text) { return static_cast<std::string>(text); }

}  // namespace

// Atomic because the library's threads read it through the mediator while another thread may set
// or clear it.
std::atomic<CWexbrandAdapter*> CWexbrandAdapter::s_Instance{nullptr};

CWexbrandAdapter* CWexbrandAdapter::GetInstance() { return s_Instance.load(); }

IWexbrandAdapter* CWexbrandAdapter::CreateInstance(IParvellMediator* coreMediator) {
  // An existing adapter wins over the argument: a second call ignores its mediator, even a null
  // one.
  if (CWexbrandAdapter* existing = s_Instance.load()) return existing;
  if (coreMediator == nullptr) return nullptr;
  auto* adapter = new (std::nothrow) CWexbrandAdapter(coreMediator);
  if (adapter == nullptr) {
    DOWNLOAD_LOG_ERROR("m_Instance is NULL!");
    return nullptr;
  }
  // Published before Load(), so a message sent through the mediator during loading already finds
  // the adapter.
  s_Instance = adapter;
  g_dll = CWexbrandDll::Load(&HandleCallbacks, CWexbrandAdapterMediator::GetInstance());
  if (g_dll == nullptr) {
    DOWNLOAD_LOG_ERROR("WexbrandDll Load fail");
    // Release() accepts the null g_dll and clears s_Instance, so a later call can try again from
    // the start.
    adapter->Release();
    return nullptr;
  }
  return adapter;
}

CWexbrandAdapter::CWexbrandAdapter(IParvellMediator* coreMediator) : m_pCoreMediator(coreMediator) {
  std::memset(m_StatusText, 0, sizeof m_StatusText);
  g_boxes = new StatusTextBoxes();
}

// Does no teardown itself: the library, the status boxes, the downloader and the mediator end in
// Release(), whose order matters.
CWexbrandAdapter::~CWexbrandAdapter() = default;

void CWexbrandAdapter::Release() {
  // The library goes first: its callback threads end with it, so none reaches what follows.
  if (g_dll != nullptr) g_dll->Release();
  g_dll = nullptr;
  delete g_boxes;  // waits for open status boxes
  g_boxes = nullptr;
  CFirmwareDownloader* downloader = nullptr;
  {
    std::lock_guard lock(m_DownloaderLock);
    downloader = std::exchange(m_pDownloader, nullptr);
  }
  delete downloader;
  // From here a message through the mediator finds no adapter and is answered with 0. No member
  // may be touched after the delete below.
  s_Instance = nullptr;
  CWexbrandAdapterMediator::DeleteInstance();
  delete this;
}

// A null text is parsed as an empty one; a text that cannot be split gives nullptr.
IFirmwareProperties* CWexbrandAdapter::CreateFirmwareProperties(const char* versionText, CTString tag) {
  const auto parts = ParseVersionText(std::string_view(versionText != nullptr ? versionText : ""));
  if (!parts) return nullptr;
  return new CFirmwareProperties(CTString(parts->model), CTString(parts->major), CTString(parts->minor), tag);
}

// Every version query on a file passes here, so without a loaded library each caller gets false
// and returns its own "no result" value.
bool CWexbrandAdapter::ReadVersionText(CTString imageFile, int query, std::string* text) {
  return g_dll != nullptr && g_dll->GetSysVersionFromFirmwareFile(Narrow(imageFile), query, text);
}

// Both queries must succeed, so a caller gets complete properties or nullptr, not a half-filled
// object.
IFirmwareProperties* CWexbrandAdapter::GetFirmwareProperties(CTString imageFile) {
  std::string tagText, versionText;
  if (!ReadVersionText(imageFile, kVersionQueryTag, &tagText)) return nullptr;
  const auto tag = ExtractVersionTag(platform::text::Utf8ToUtf16(tagText));
  if (!tag) return nullptr;
  if (!ReadVersionText(imageFile, kVersionQueryText, &versionText)) return nullptr;
  return CreateFirmwareProperties(versionText.c_str(), CTString(*tag));
}

// An unreadable file and a text without a version word both give an empty string.
CTString CWexbrandAdapter::GetFirmwareVersionText(CTString imageFile) {
  std::string versionText;
  if (!ReadVersionText(imageFile, kVersionQueryText, &versionText)) return CTString();
  const auto word = ExtractVersionWord(platform::text::Utf8ToUtf16(versionText));
  return word ? CTString(*word) : CTString();
}

// A null text, an empty path and a failed read all give kVersionUnreadable; the file is not read
// in the first two cases.
int CWexbrandAdapter::CompareWithFirmwareFile(const char* versionText, CTString imageFile) {
  std::string fileText;
  if (versionText == nullptr || imageFile.IsEmpty() || !ReadVersionText(imageFile, kVersionQueryText, &fileText)) {
    return kVersionUnreadable;
  }
  return CompareVersionStrings(versionText, fileText, Parvell::IsModuleCompatibilityEnforced());
}

// Evaluated left to right: the second file is not read when the first one fails.
int CWexbrandAdapter::CompareFirmwareFiles(CTString firstImageFile, CTString secondImageFile) {
  std::string first, second;
  if (firstImageFile.IsEmpty() || secondImageFile.IsEmpty() ||
      !ReadVersionText(firstImageFile, kVersionQueryText, &first) ||
      !ReadVersionText(secondImageFile, kVersionQueryText, &second)) {
    return kVersionUnreadable;
  }
  return CompareVersionStrings(first, second, Parvell::IsModuleCompatibilityEnforced());
}

int CWexbrandAdapter::CompareVersionTexts(CTString left, CTString right) {
  const std::string leftText = Narrow(left), rightText = Narrow(right);
  // The texts are held in buffers of 55 characters: a longer one, cut, could compare as a
  // wrong version, so it counts as unreadable.
  for (const std::string* text : {&leftText, &rightText}) {
    // Measured after narrowing: 55 characters are still compared, 56 are not.
    if (text->size() > kVersionTextLimit) {
      DOWNLOAD_LOG_ERROR("Firmware version parsing failed for firmware %s", text->c_str());
      return kVersionUnreadable;
    }
  }
  return CompareVersionStrings(leftText, rightText, Parvell::IsModuleCompatibilityEnforced());
}

bool CWexbrandAdapter::DownloadFirmware(CTString imageFile) {
  // The port, boot and reset handlers rely on g_dll being set, so no download starts without it.
  if (g_dll == nullptr) return false;
  CFirmwareDownloader* previous = nullptr;
  auto* downloader = new CFirmwareDownloader(g_dll, CWexbrandAdapterMediator::GetInstance());
  {
    std::lock_guard lock(m_DownloaderLock);
    // The new downloader stays here after its download ends, until the next one or Release(). Its
    // items are freed by then, so a late report yields no percentage.
    previous = std::exchange(m_pDownloader, downloader);
  }
  // No progress report can be inside the previous downloader once it is out of the lock's reach.
  delete previous;
  // Runs on the calling thread without the lock: OnProgress() takes it for each report, and
  // holding it here would block the library's callbacks.
  return downloader->DownloadFirmware(imageFile);
}

int CWexbrandAdapter::Receive(int message, void* payload) {
  if (payload == nullptr && message >= kMsgCheckReturnCode && message <= kMsgResetTarget) {
    // Indexed by the message number itself, so the names must keep the order of the messages,
    // starting at 0. kMsgCloseComPort is outside the range because it is sent without a payload.
    static constexpr const char* kExpected[] = {"PAYLOAD_CHECKRETURNCODE*", "PAYLOAD_OPENCOMPORT*",
                                                "PAYLOAD_BOOTDEVICE*",      "unsigned char*",
                                                "char*",                    "char*"};
    DOWNLOAD_LOG_ERROR("pPayLoad is not of type %s", kExpected[message]);
    return 0;
  }
  switch (message) {
    case kMsgCheckReturnCode: {
      auto* check = static_cast<PAYLOAD_CHECKRETURNCODE*>(payload);
      // Success is settled here, since OnCheckReturnCode() always answers false.
      if (check->m_Code == 0) {
        check->m_bResult = true;
      } else {
        OnCheckReturnCode(check);
      }
      break;
    }
    case kMsgOpenComPort:
      OnOpenCOMPort(static_cast<PAYLOAD_OPENCOMPORT*>(payload));
      break;
    case kMsgBootDevice:
      OnBootDevice(static_cast<PAYLOAD_BOOTDEVICE*>(payload));
      break;
    case kMsgGetChannel:
      *static_cast<unsigned char*>(payload) = m_Channel;
      break;
    case kMsgProgress:
      OnProgress(static_cast<const char*>(payload));
      break;
    case kMsgResetTarget:
      OnResetTarget(static_cast<bool*>(payload));
      break;
    case kMsgCloseComPort:
      OnCloseCOMPort();
      break;
    default:
      DOWNLOAD_LOG_ERROR("Received message: %d", message);
      break;
  }
  return 0;
}

// Only code 1 brings up a status box; other failure codes are just answered with false.
void CWexbrandAdapter::OnCheckReturnCode(PAYLOAD_CHECKRETURNCODE* payload) {
  if (payload->m_Code == 1) {
    std::string text;
    if (payload->m_pStatusText != nullptr) {
      // Ends the text inside the buffer before it is read as a string, so the buffer must hold
      // kStatusTextSize characters.
      payload->m_pStatusText[kStatusTextSize - 1] = '\0';
      text = payload->m_pStatusText;
    }
    if (text.empty()) text = kNoStatusText;
    DOWNLOAD_LOG_TRACE("%s", text.c_str());
    if (g_boxes != nullptr) g_boxes->Show(text);
    // Cleared once the text has been copied and shown, so the next failure cannot repeat it.
    if (payload->m_pStatusText != nullptr) std::memset(payload->m_pStatusText, 0, kStatusTextSize);
  }
  payload->m_bResult = false;
}

void CWexbrandAdapter::OnOpenCOMPort(PAYLOAD_OPENCOMPORT* payload) {
  // One port at a time: m_Channel serves all later calls, and a second open would overwrite it.
  if (m_bPortOpen) {
    DOWNLOAD_LOG_TRACE("Some COM port is already open");
    payload->m_bResult = false;
    return;
  }
  // Keeps the low byte only: 258 becomes channel 2.
  m_Channel = static_cast<unsigned char>(g_dll->GetNextFreeChannel() & 0xFF);
  const std::string port = Narrow(payload->m_PortName);
  PAYLOAD_CHECKRETURNCODE check;
  check.m_Code = g_dll->OpenCommPort(m_Channel, port.c_str(), m_StatusText);
  check.m_pStatusText = m_StatusText;
  if (check.m_Code == 0) {
    payload->m_bResult = true;
    m_bPortOpen = true;
  } else {
    OnCheckReturnCode(&check);
    payload->m_bResult = false;
  }
}

bool CWexbrandAdapter::RebootIntoDownloadMode() {
  // Stays false unless the core sets it.
  bool rebooted = false;
  m_pCoreMediator->Receive(core::kMsgRebootToDownload, &rebooted);
  return rebooted;
}

int CWexbrandAdapter::BootTarget(const char* bootFile) {
  // A fresh zeroed area for each attempt, so a retry starts like the first try.
  std::uint8_t bootArea[kBootAreaSize] = {};
  return g_dll->BootTarget(m_Channel, bootFile, bootArea, m_StatusText);
}

void CWexbrandAdapter::OnBootDevice(PAYLOAD_BOOTDEVICE* payload) {
  // Each early return below then reports a failure.
  payload->m_bResult = false;
  if (!RebootIntoDownloadMode()) return;
  PAYLOAD_CHECKRETURNCODE check;
  check.m_pStatusText = m_StatusText;
  check.m_Code = BootTarget(payload->m_BootFile.c_str());
  if (check.m_Code == 0) {
    payload->m_bResult = true;
    return;
  }
  // Only this exact text earns a retry, and only one. It is tested before OnCheckReturnCode(),
  // which would show a box and, for code 1, wipe m_StatusText.
  if (std::strcmp(m_StatusText, kUsbBootTimeout) != 0) {
    OnCheckReturnCode(&check);
    return;
  }
  DOWNLOAD_LOG_TRACE("Retry Reboot for %s", m_StatusText);
  if (!RebootIntoDownloadMode()) return;
  // A second failure goes to OnCheckReturnCode() whatever its text, even another timeout.
  check.m_Code = BootTarget(payload->m_BootFile.c_str());
  if (check.m_Code == 0) {
    payload->m_bResult = true;
    DOWNLOAD_LOG_TRACE("Retry Reboot Success");
  } else {
    OnCheckReturnCode(&check);
    DOWNLOAD_LOG_TRACE("Retry Reboot Fail");
  }
}

void CWexbrandAdapter::OnResetTarget(bool* result) {
  PAYLOAD_CHECKRETURNCODE check;
  check.m_pStatusText = m_StatusText;
  check.m_Code = g_dll->ForceTargetReset(m_Channel, m_StatusText);
  if (check.m_Code == 0) {
    *result = true;
  } else {
    OnCheckReturnCode(&check);
    *result = false;
  }
}

void CWexbrandAdapter::OnCloseCOMPort() {
  // Cleanup() asks for a close after every download, including one whose port never opened.
  if (!m_bPortOpen) return;
  PAYLOAD_CHECKRETURNCODE check;
  check.m_pStatusText = m_StatusText;
  check.m_Code = g_dll->CloseCommPort(m_Channel, m_StatusText);
  if (check.m_Code == 0) {
    m_bPortOpen = false;
    return;
  }
  // m_bPortOpen stays true here, so the next open request is refused while this channel is still
  // held.
  OnCheckReturnCode(&check);
  DOWNLOAD_LOG_ERROR("Channel, %d cannot be closed", m_Channel);
}

void CWexbrandAdapter::OnProgress(const char* progressText) {
  std::optional<int> percent;
  {
    std::lock_guard lock(m_DownloaderLock);
    if (m_pDownloader == nullptr) return;
    // Computed under the lock so the downloader cannot be deleted meanwhile; the core is called
    // after the lock is released, so a slow receiver does not hold up a new download.
    percent = m_pDownloader->OnProgress(progressText);
  }
  // Reports with no item being downloaded move nothing and are not passed on.
  if (!percent) return;
  int total = *percent;
  m_pCoreMediator->Receive(core::kMsgShowProgress, &total);
}

}  // namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter
