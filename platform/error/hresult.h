// HRESULT values and helpers.
#pragma once

#include "platform/types.h"

inline constexpr HRESULT S_OK = 0;
// Not negative, so SUCCEEDED accepts it; code that needs to tell it from S_OK must compare the
// value.
inline constexpr HRESULT S_FALSE = 1;
// The failure values have the top bit set, which makes them negative once cast to the signed
// HRESULT.
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
// Same value as HRESULT_FROM_WIN32(5).
inline constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
inline constexpr HRESULT E_HANDLE = static_cast<HRESULT>(0x80070006u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT E_PENDING = static_cast<HRESULT>(0x8000000Au);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// A Win32 error code above 0 becomes 0x8007xxxx with its low 16 bits; 0 and below pass unchanged.
constexpr HRESULT HRESULT_FROM_WIN32(DWORD code) {
  const auto asSigned = static_cast<HRESULT>(code);
  // 126 becomes 0x8007007E. A value already in HRESULT failure form is negative and passes
  // through, so converting twice does no harm.
  return asSigned <= 0 ? asSigned : static_cast<HRESULT>((code & 0x0000FFFFu) | 0x80070000u);
}

// Gives back 5 for 0x80070005; the upper half is dropped without being checked.
constexpr DWORD HRESULT_CODE(HRESULT hr) { return static_cast<DWORD>(hr) & 0xFFFFu; }
