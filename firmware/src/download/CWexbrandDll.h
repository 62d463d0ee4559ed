// The download library bound at run time: "Wexbrand.dll" from the installation folder and its
// 14 entry points. Every call that hands the library a text buffer terminates that buffer
// afterwards, so a library that fills it to the last byte never leaves an unterminated text.
#pragma once

#include <cstdint>
#include <string>

#include "Mendrake/Interfaces.h"
#include "Varnholt/IWexbrandAdapter.h"
#include "platform/dynlib/dynlib.h"

namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter {

// Channel, status kind (4 information, 2 progress percent), text.
using WexbrandStatusCallback = void (*)(std::uint8_t channel, int kind, const char* text);

inline constexpr int kVersionBufferSize = 1024;

class CWexbrandDll {
 public:
  // Binds the library and registers `callback`, checking the code through the adapter
  // mediator's message 0. Null (with the reason logged) when any step fails; a binding
  // that was made is released.
  static CWexbrandDll* Load(WexbrandStatusCallback callback,
                            Interfaces::Mendrake::IParvellMediator* adapterMediator);
  // Unloads the library: its callback threads have ended when this returns.
  void Release();

  int GetNextFreeChannel();
  int OpenCommPort(std::uint8_t channel, const char* port, char* status);
  int CloseCommPort(std::uint8_t channel, char* status);
  int BootTarget(std::uint8_t channel, const char* bootFile, std::uint8_t* bootArea, char* status);
  int ForceTargetReset(std::uint8_t channel, char* status);
  int SetDllParameter(int parameter, int value, char* status);
  int GetFlashTechnology(const char* file, int* technology);
  int GetMemoryClass(const char* file, int index, int* memoryClass);
  int GetNumberOfItems(const char* file, int* count);
  int GetNumberOfProgressBars(std::uint8_t channel, const char* itemText);
  int DownloadFlsFile(std::uint8_t channel, const char* itemText, char* status);
  int DownloadCustFile(std::uint8_t channel, const char* itemText, char* status);
  // The text of version query 0 or 1 of an image file; false (logged) when the library fails
  // or answers nothing.
  bool GetSysVersionFromFirmwareFile(const std::string& file, int query, std::string* text);

 private:
  CWexbrandDll() = default;
  bool Bind();
  bool InitCallback(WexbrandStatusCallback callback, Interfaces::Mendrake::IParvellMediator* adapterMediator);

  HMODULE m_hModule = nullptr;
  char m_StatusText[kStatusTextSize] = {};

  int (*m_InitCallback)(WexbrandStatusCallback, char*) = nullptr;
  int (*m_GetNextFreeChannel)() = nullptr;
  int (*m_OpenCommPort)(std::uint8_t, const char*, const char*, int, char*) = nullptr;
  int (*m_CloseCommPort)(std::uint8_t, char*) = nullptr;
  int (*m_BootTarget)(std::uint8_t, const char*, std::uint8_t*, char*) = nullptr;
  int (*m_ForceTargetReset)(std::uint8_t, int, int, int, int, char*) = nullptr;
  int (*m_GetSysVersion)(const char*, int, char*) = nullptr;
  int (*m_SetDllParameter)(int, int, char*) = nullptr;
  int (*m_GetFlashTechnology)(const char*, int*) = nullptr;
  int (*m_GetMemoryClass)(const char*, int, int*) = nullptr;
  int (*m_GetNumberOfItems)(const char*, int*) = nullptr;
  int (*m_GetNumberOfProgressBars)(std::uint8_t, const char*, int) = nullptr;
  int (*m_DownloadFlsFile)(std::uint8_t, const char*, char*) = nullptr;
  int (*m_DownloadCustFile)(std::uint8_t, const char*, char*) = nullptr;
};

}  // namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter
