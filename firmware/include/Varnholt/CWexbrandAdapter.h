// The download adapter: the one part of the engine that touches the outside download library.
// The core creates it once at its initialisation and releases it when the engine goes.
#pragma once

#include <atomic>
#include <mutex>

#include "Mendrake/Interfaces.h"
#include "Varnholt/IWexbrandAdapter.h"

namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter {

class CFirmwareDownloader;

class CWexbrandAdapter final : public IWexbrandAdapter {
 public:
  // The existing adapter; else, given the core's mediator, a new one with "Wexbrand.dll" bound
  // from the installation folder and its status callback registered. Null without a mediator,
  // or when the library cannot be loaded or is incomplete.
  static IWexbrandAdapter* CreateInstance(Interfaces::Mendrake::IParvellMediator* coreMediator);
  // The process's adapter or null; read from the library's callback threads too.
  static CWexbrandAdapter* GetInstance();

  void Release() override;
  IFirmwareProperties* CreateFirmwareProperties(const char* versionText, CTString tag) override;
  IFirmwareProperties* GetFirmwareProperties(CTString imageFile) override;
  CTString GetFirmwareVersionText(CTString imageFile) override;
  int CompareWithFirmwareFile(const char* versionText, CTString imageFile) override;
  int CompareFirmwareFiles(CTString firstImageFile, CTString secondImageFile) override;
  bool DownloadFirmware(CTString imageFile) override;
  int CompareVersionTexts(CTString left, CTString right) override;

  // The adapter mediator's messages (AdapterMessage).
  int Receive(int message, void* payload);

 private:
  explicit CWexbrandAdapter(Interfaces::Mendrake::IParvellMediator* coreMediator);
  ~CWexbrandAdapter();
  CWexbrandAdapter(const CWexbrandAdapter&) = delete;
  CWexbrandAdapter& operator=(const CWexbrandAdapter&) = delete;

  void OnCheckReturnCode(PAYLOAD_CHECKRETURNCODE* payload);
  void OnOpenCOMPort(PAYLOAD_OPENCOMPORT* payload);
  void OnBootDevice(PAYLOAD_BOOTDEVICE* payload);
  void OnResetTarget(bool* result);
  void OnCloseCOMPort();
  void OnProgress(const char* progressText);
  // Core message 1; false when the core did not reboot the modem.
  bool RebootIntoDownloadMode();
  // Boots once with a fresh zeroed boot area; the library's code.
  int BootTarget(const char* bootFile);
  // Query 1 of the image file into `text`; false when it cannot be read.
  bool ReadVersionText(CTString imageFile, int query, std::string* text);

  char m_StatusText[kStatusTextSize];
  bool m_bPortOpen = false;
  unsigned char m_Channel = 0;
  // Replaced by the update thread, read by the library's callback thread: under m_DownloaderLock.
  CFirmwareDownloader* m_pDownloader = nullptr;
  std::mutex m_DownloaderLock;
  Interfaces::Mendrake::IParvellMediator* m_pCoreMediator;

  static std::atomic<CWexbrandAdapter*> s_Instance;
};

}  // namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter
