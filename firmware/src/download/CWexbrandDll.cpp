/*
 * Loads the download library, looks up its entry points and wraps them in typed calls. Load runs
 * the stages in order: create the object, bind the pointers, register the callback. It hands the
 * object out only when all of them succeeded, which is why the wrappers call through their
 * pointers without a null check. The int wrappers give the library's return code back unchanged
 * and leave its meaning to the caller. Release ends the binding and the object together.
 */
#include "CWexbrandDll.h"

#include <cstring>
#include <new>

#include "DownloadLog.h"
#include "Mendrake/Parvell.h"
#include "platform/error/last_error.h"

namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter {

namespace {

constexpr const char* kLibraryName = "Wexbrand.dll";
constexpr int kBaudRate = 921600;

// Keeps at most size - 1 characters: with a size of 1024 the zero goes to index 1023 and replaces
// whatever stood there. The size must be the buffer's real capacity and at least 1, as neither is
// checked here. A null buffer is left alone.
void Terminate(char* buffer, int size) {
  if (buffer != nullptr) buffer[size - 1] = '\0';
}

}  // namespace

// The caller owns the result and ends it with Release. The mediator must not be null, because
// InitCallback calls it unconditionally.
CWexbrandDll* CWexbrandDll::Load(WexbrandStatusCallback callback,
                                 Interfaces::Mendrake::IParvellMediator* adapterMediator) {
  auto* dll = new (std::nothrow) CWexbrandDll();
  if (dll == nullptr) return nullptr;
  // The order matters: InitCallback calls through m_InitCallback, which only Bind sets, so a
  // failed Bind must stop the condition before the second half runs.
  if (!dll->Bind() || !dll->InitCallback(callback, adapterMediator)) {
    // Release also copes with a half-made binding, as a module that never loaded is still null and
    // is not freed.
    dll->Release();
    return nullptr;
  }
  return dll;
}

bool CWexbrandDll::Bind() {
  // No separator is added between the two parts, so the installation folder has to end in one.
  const std::string path = static_cast<std::string>(Parvell::GetInstallationDir()) + kLibraryName;
  m_hModule = platform::dynlib::LoadLibrary(path);
  if (m_hModule == nullptr) {
    DOWNLOAD_LOG_ERROR("LoadLibrary of %s failed with: %d", path.c_str(), static_cast<int>(platform::error::GetLastError()));
    return false;
  }
  bool complete = true;
  // Every missing entry point is named before the binding is given up.
  const auto bind = [&](auto& pointer, const char* name) {
    FARPROC found = platform::dynlib::GetProcAddress(m_hModule, name);
    if (found == nullptr) {
      DOWNLOAD_LOG_ERROR("GetProcAddress(%s) failed with: %d", name, static_cast<int>(platform::error::GetLastError()));
      complete = false;
      return;
    }
    // The cast takes its type from the member passed in. The declaration in the header is
    // therefore the only statement of the signature, and a mismatch with the library would still
    // compile.
    pointer = reinterpret_cast<std::remove_reference_t<decltype(pointer)>>(found);
  };
  bind(m_InitCallback, "_TRUV_DL_init_callback");
  bind(m_GetNextFreeChannel, "_TRUV_get_next_free_channel");
  bind(m_OpenCommPort, "_TRUV_DL_open_comm_port");
  bind(m_CloseCommPort, "_TRUV_DL_close_comm_port");
  bind(m_BootTarget, "_TRUV_DL_boot_target");
  bind(m_ForceTargetReset, "_TRUV_DL_force_target_reset");
  bind(m_GetSysVersion, "_TRUV_DL_get_sys_version");
  bind(m_SetDllParameter, "_TRUV_DL_set_dll_parameter");
  bind(m_GetFlashTechnology, "_TRUV_DL_TOC_get_flash_technogy");
  bind(m_GetMemoryClass, "_TRUV_DL_TOC_get_memory_class");
  bind(m_GetNumberOfItems, "_TRUV_DL_TOC_get_nof_items");
  bind(m_GetNumberOfProgressBars, "_TRUV_DL_dll_get_nof_progressbars");
  bind(m_DownloadFlsFile, "_TRUV_DL_download_fls_file");
  bind(m_DownloadCustFile, "_TRUV_DL_download_cust_file");
  return complete;
}

bool CWexbrandDll::InitCallback(WexbrandStatusCallback callback,
                                Interfaces::Mendrake::IParvellMediator* adapterMediator) {
  PAYLOAD_CHECKRETURNCODE check;
  check.m_Code = m_InitCallback(callback, m_StatusText);
  Terminate(m_StatusText, kStatusTextSize);
  check.m_pStatusText = m_StatusText;
  // The payload lies on the stack and is valid only during this call. Receive has to answer before
  // it returns, since the verdict is read from m_bResult straight afterwards; the library's code
  // itself is not judged here.
  adapterMediator->Receive(kMsgCheckReturnCode, &check);
  return check.m_bResult;
}

// Unloads first and deletes last, so no member may be touched after that and the caller's pointer
// is dead. The destructor does not unload: a plain delete would leave the library loaded.
void CWexbrandDll::Release() {
  if (m_hModule != nullptr) platform::dynlib::FreeLibrary(m_hModule);
  delete this;
}

int CWexbrandDll::GetNextFreeChannel() { return m_GetNextFreeChannel(); }

// One port name fills both name parameters, and the speed is fixed by kBaudRate. As in the other
// wrappers, a status buffer needs room for kStatusTextSize bytes, because Terminate writes to the
// last of them.
int CWexbrandDll::OpenCommPort(std::uint8_t channel, const char* port, char* status) {
  const int code = m_OpenCommPort(channel, port, port, kBaudRate, status);
  Terminate(status, kStatusTextSize);
  return code;
}

int CWexbrandDll::CloseCommPort(std::uint8_t channel, char* status) {
  const int code = m_CloseCommPort(channel, status);
  Terminate(status, kStatusTextSize);
  return code;
}

int CWexbrandDll::BootTarget(std::uint8_t channel, const char* bootFile, std::uint8_t* bootArea, char* status) {
  const int code = m_BootTarget(channel, bootFile, bootArea, status);
  Terminate(status, kStatusTextSize);
  return code;
}

int CWexbrandDll::ForceTargetReset(std::uint8_t channel, char* status) {
  const int code = m_ForceTargetReset(channel, 1, 16, 17, 0, status);
  Terminate(status, kStatusTextSize);
  return code;
}

int CWexbrandDll::SetDllParameter(int parameter, int value, char* status) {
  const int code = m_SetDllParameter(parameter, value, status);
  Terminate(status, kStatusTextSize);
  return code;
}

int CWexbrandDll::GetFlashTechnology(const char* file, int* technology) { return m_GetFlashTechnology(file, technology); }

int CWexbrandDll::GetMemoryClass(const char* file, int index, int* memoryClass) {
  return m_GetMemoryClass(file, index, memoryClass);
}

int CWexbrandDll::GetNumberOfItems(const char* file, int* count) { return m_GetNumberOfItems(file, count); }

int CWexbrandDll::GetNumberOfProgressBars(std::uint8_t channel, const char* itemText) {
  return m_GetNumberOfProgressBars(channel, itemText, 0);
}

int CWexbrandDll::DownloadFlsFile(std::uint8_t channel, const char* itemText, char* status) {
  const int code = m_DownloadFlsFile(channel, itemText, status);
  Terminate(status, kStatusTextSize);
  return code;
}

int CWexbrandDll::DownloadCustFile(std::uint8_t channel, const char* itemText, char* status) {
  const int code = m_DownloadCustFile(channel, itemText, status);
  Terminate(status, kStatusTextSize);
  return code;
}

// A non-zero code leaves *text untouched, while an empty answer overwrites it with an empty string
// and still gives false. The buffer starts zeroed, so a library that reports success but writes
// nothing counts as empty.
bool CWexbrandDll::GetSysVersionFromFirmwareFile(const std::string& file, int query, std::string* text) {
  char buffer[kVersionBufferSize] = {};
  const int code = m_GetSysVersion(file.c_str(), query, buffer);
  Terminate(buffer, kVersionBufferSize);
  if (code != 0) {
    DOWNLOAD_LOG_ERROR("CWexbrandDll::GetFirmwareVersion() failed for %s with: %d", file.c_str(), code);
    return false;
  }
  *text = buffer;
  return !text->empty();
}

}  // namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter
