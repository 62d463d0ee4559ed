// Windows-width scalar types and the handle type, for code written against Win32 signatures.
// Widths follow LLP64: DWORD, ULONG, LONG, HRESULT and BOOL are 32-bit on every target.
#pragma once

#include <cstdint>

using DWORD = std::uint32_t;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using UINT = std::uint32_t;
using HRESULT = std::int32_t;
using BOOL = std::int32_t;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using WCHAR = char16_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

namespace platform {
class KernelObject;
}

// A kernel-object handle: an event, mutex, semaphore, thread, file or file mapping.
// Null means "no object"; every handle is closed with platform::CloseHandle.
using HANDLE = platform::KernelObject*;

// Carried through for signature fidelity; the platform layer applies the owner-only
// default to every object it creates and reads only bInheritHandle.
struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  void* lpSecurityDescriptor;
  BOOL bInheritHandle;
};
