// The per-user values of the firmware engine, under HKEY_CURRENT_USER "Software\Korvo\Ostrand".
// Reading a value that is missing writes it as 0.
#pragma once

#include "Mendrake/Mendrake_export.h"
#include "platform/registry/registry.h"

class MENDRAKE_EXPORT CAppStoreage {
 public:
  static constexpr const char16_t* kKeyPath = u"Software\\Korvo\\Ostrand";

  // Opens or creates the key.
  CAppStoreage();
  // Copying moves the key: the source is left without one.
  CAppStoreage(CAppStoreage& other);
  CAppStoreage& operator=(CAppStoreage& other);
  virtual ~CAppStoreage();

  bool IsOpen() const { return m_opened; }

  // 0 when the key is not open.
  int GetCurrentSIM();
  // The value; 0 when writing failed; the value unwritten when the key is not open.
  int SetCurrentSIM(int sim);
  bool GetIgnoreUpdate();
  // The value written; false when the key is not open or writing failed.
  bool SetIgnoreUpdate(bool ignore);

 private:
  // The value, or 0 written in its place when it is missing.
  DWORD ReadOrCreate(const char16_t* name);
  void CloseKey();

  HKEY m_key;
  bool m_opened;
};
