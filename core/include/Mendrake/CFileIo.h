// A file handle with HRESULT results: 0 on success, 0x8007xxxx from the system error otherwise.
// Narrow names are Windows path texts in UTF-8.
#pragma once

#include <cstdint>
#include <string>

#include "Mendrake/Mendrake_export.h"
#include "platform/types.h"

class MENDRAKE_EXPORT CFileIo {
 public:
  CFileIo();
  // Two objects must never own one handle, so a file object is not copied.
  CFileIo(const CFileIo&) = delete;
  CFileIo& operator=(const CFileIo&) = delete;
  virtual ~CFileIo();

  // Stores the name, then opens it: for writing emptied or created, else an existing file for
  // reading; others may read meanwhile. A failure also writes the shared error text.
  HRESULT Open(std::string fileName, bool forWriting);
  // Opens with exactly these parameters; the name is not stored. The security attributes and
  // the template file are accepted for the callers' sake and not used.
  HRESULT Create(std::string fileName, DWORD desiredAccess, DWORD shareMode, DWORD creationDisposition,
                 DWORD flagsAndAttributes, SECURITY_ATTRIBUTES* security = nullptr, HANDLE templateFile = nullptr);

  // 0 only when all `count` bytes were read; 0x80070026 for a short read.
  HRESULT Read(void* buffer, DWORD count);
  HRESULT Read(void* buffer, DWORD count, DWORD& bytesRead);
  HRESULT Write(const void* buffer, DWORD count, DWORD& bytesWritten);
  HRESULT Seek(std::int64_t distance, DWORD moveMethod);
  HRESULT GetPosition(std::uint64_t& position);
  HRESULT GetSize(std::uint64_t& size);
  // Moves the pointer to `size` and ends the file there; the pointer stays there.
  HRESULT SetSize(std::uint64_t size);
  HRESULT Flush();
  HRESULT LockRange(std::uint64_t offset, std::uint64_t length);
  HRESULT UnlockRange(std::uint64_t offset, std::uint64_t length);
  void Close();
  // Gives the handle to the caller, neither flushed nor closed, and leaves the object closed; null
  // when none is held. For a caller that finishes the file elsewhere.
  HANDLE Detach();

  bool IsFileOpen() const;
  std::string GetFileName() const;
  void SetFileName(std::string fileName);

  bool DeleteFileW();
  static bool DeleteFileW(const char* fileName);
  static bool RenameFile(const char* from, const char* to, bool replaceExisting);
  // True for anything that exists under the name, a folder too.
  static bool FileExists(const char* fileName);

 protected:
  static HRESULT HResultFromLastError();

 private:
  void Adopt(HANDLE file);

  HANDLE m_hFile;
  bool m_isOpen;
  std::string m_fileName;
};
