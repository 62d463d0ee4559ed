/*
 * Keeps two per-user settings, a SIM number and an ignore-update flag, as DWORD values under one
 * registry key held open for the object's lifetime. The constructor opens or creates the key, and
 * the accessors check that this worked before they touch it, giving a fixed answer if it did not.
 */
#include "Mendrake/CAppStoreage.h"

namespace {
constexpr REGSAM kAccess = KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE;
}

CAppStoreage::CAppStoreage() : m_key(nullptr), m_opened(false) {
  m_opened = platform::registry::RegCreateKeyEx(HKEY_CURRENT_USER, kKeyPath, REG_OPTION_NON_VOLATILE, kAccess,
                                                &m_key, nullptr) == ERROR_SUCCESS;
  if (!m_opened) {
    m_key = nullptr;
  }
}

// The source is not const because its handle is moved out: one object owns the key, so it is
// closed once.
CAppStoreage::CAppStoreage(CAppStoreage& other) : m_key(other.m_key), m_opened(other.m_opened) {
  other.m_key = nullptr;
  other.m_opened = false;
}

CAppStoreage& CAppStoreage::operator=(CAppStoreage& other) {
  if (this != &other) {
    CloseKey();
    m_key = other.m_key;
    m_opened = other.m_opened;
    other.m_key = nullptr;
    other.m_opened = false;
  }
  return *this;
}

CAppStoreage::~CAppStoreage() { CloseKey(); }

void CAppStoreage::CloseKey() {
  if (m_key != nullptr) {
    platform::registry::RegCloseKey(m_key);
  }
  m_key = nullptr;
  m_opened = false;
}

// Any failed query, not just a missing value, ends in writing 0; the result of that write is
// ignored.
DWORD CAppStoreage::ReadOrCreate(const char16_t* name) {
  DWORD value = 0;
  if (platform::registry::QueryDwordValue(m_key, name, &value) == ERROR_SUCCESS) {
    return value;
  }
  platform::registry::SetDwordValue(m_key, name, 0);
  return 0;
}

int CAppStoreage::GetCurrentSIM() { return m_opened ? static_cast<int>(ReadOrCreate(u"CurrentSIM")) : 0; }

int CAppStoreage::SetCurrentSIM(int sim) {
  if (!m_opened) {
    return sim;
  }
  return platform::registry::SetDwordValue(m_key, u"CurrentSIM", static_cast<DWORD>(sim)) == ERROR_SUCCESS ? sim : 0;
}

bool CAppStoreage::GetIgnoreUpdate() { return m_opened && ReadOrCreate(u"IgnoreUpdate") != 0; }

// Returns the flag now in force, not success: storing false gives false even when the write
// worked.
bool CAppStoreage::SetIgnoreUpdate(bool ignore) {
  if (!m_opened) {
    return false;
  }
  return platform::registry::SetDwordValue(m_key, u"IgnoreUpdate", ignore ? 1 : 0) == ERROR_SUCCESS && ignore;
}
