// One download: a firmware file's items read from its table of contents and put in download
// order, the port opened, the modem rebooted and booted, every item downloaded, the modem reset
// and the port closed. The port, boot, reset and close steps and every return-code check go
// through the adapter's mediator; the rest are direct library calls.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Mendrake/CTString.h"
#include "Mendrake/Interfaces.h"
#include "ProgressMeter.h"
#include "Varnholt/IWexbrandAdapter.h"

namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter {

class CWexbrandDll;

struct DownloadItem {
  int m_Technology = 0;
  int m_MemoryClass = 0;
  std::string m_ClassName;
  int m_DownloadCode = 0;
  std::string m_FilePath;
  const DownloadItem* m_pFirstItem = nullptr;  // none in item 0 itself
  int m_Index = 0;
  std::string m_ItemText;  // "|<index>|<file path>"
  int m_ProgressBars = 0;
};

class CFirmwareDownloader {
 public:
  CFirmwareDownloader(CWexbrandDll* dll, Interfaces::Mendrake::IParvellMediator* adapterMediator);
  ~CFirmwareDownloader();
  CFirmwareDownloader(const CFirmwareDownloader&) = delete;
  CFirmwareDownloader& operator=(const CFirmwareDownloader&) = delete;

  bool DownloadFirmware(CTString filePath);
  // The overall percentage after the library reported the current item's; nullopt while no
  // item is being downloaded (before the first, after the items were freed).
  std::optional<int> OnProgress(const char* progressText);
  // Frees the items (the current one cleared first) and asks the adapter to close the port.
  void Cleanup();

  // How long to wait between items; tests may shorten it.
  static void SetItemPauseMs(int milliseconds);

 private:
  bool IsFirmwareFileValid();
  bool SetParameters();
  bool SetParameter(int parameter, int value);
  bool MarkFirmwareFileForDownload();
  bool AddItem(int index, int memoryClass, int technology);
  bool BootDeviceInFirmwareMode();
  bool DownloadFirmwareIntoDevice();
  bool ComputeProgressWeights(std::uint8_t channel);
  bool ResetTarget();
  // Message 0 with this downloader's status buffer: true for code 0.
  bool CheckReturnCode(int code);
  void FreeItems();

  CWexbrandDll* m_pDll;
  Interfaces::Mendrake::IParvellMediator* m_pAdapterMediator;
  CTString m_FilePath;
  std::string m_NarrowPath;
  char m_StatusText[kStatusTextSize] = {};
  std::vector<std::unique_ptr<DownloadItem>> m_Items;
  int m_TotalWeight = 0;
  ProgressMeter m_Progress;
};

}  // namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter
