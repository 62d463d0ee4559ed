/*
 * Wraps one file handle and reports failures as HRESULTs made from the last system error. Open and
 * Create pass a new handle to Adopt, which closes any earlier one; Close flushes and releases it,
 * and Detach gives it away. Read and Write check for a missing handle themselves, while the other
 * handle calls leave that to the platform function.
 */
#include "Mendrake/CFileIo.h"

#include <utility>

#include "Mendrake/Parvell.h"
#include "platform/error/hresult.h"
#include "platform/error/last_error.h"
#include "platform/fs/file.h"
#include "platform/kernel_object.h"

namespace {
constexpr HRESULT kEndOfFile = HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
}

CFileIo::CFileIo() : m_hFile(nullptr), m_isOpen(false) {}

CFileIo::~CFileIo() { Close(); }

// Writing empties an existing file, and others may only read it while it is open. If opening
// fails, the earlier file stays open, but the stored name is already the new one.
HRESULT CFileIo::Open(std::string fileName, bool forWriting) {
  m_fileName = std::move(fileName);
  const DWORD access = forWriting ? GENERIC_WRITE : GENERIC_READ;
  const DWORD disposition = forWriting ? CREATE_ALWAYS : OPEN_EXISTING;
  HANDLE file = platform::fs::CreateFile(m_fileName, access, FILE_SHARE_READ, disposition, FILE_ATTRIBUTE_NORMAL);
  if (file == nullptr) {
    // Saved first, since building the error text could change the last error.
    const DWORD error = platform::error::GetLastError();
    Parvell::GetWin32ErrorStr(error);
    return HRESULT_FROM_WIN32(error);
  }
  Adopt(file);
  return S_OK;
}

// The file name is not stored, so GetFileName and DeleteFileW still use the earlier one.
HRESULT CFileIo::Create(std::string fileName, DWORD desiredAccess, DWORD shareMode, DWORD creationDisposition,
                        DWORD flagsAndAttributes, SECURITY_ATTRIBUTES* /*security*/, HANDLE /*templateFile*/) {
  HANDLE file = platform::fs::CreateFile(fileName, desiredAccess, shareMode, creationDisposition, flagsAndAttributes);
  if (file == nullptr) {
    return HResultFromLastError();
  }
  Adopt(file);
  return S_OK;
}

// All or nothing: asking for 8 bytes when 5 are left puts 5 in the buffer but returns kEndOfFile.
HRESULT CFileIo::Read(void* buffer, DWORD count) {
  DWORD bytesRead = 0;
  const HRESULT result = Read(buffer, count, bytesRead);
  if (result == S_OK && bytesRead != count) {
    return kEndOfFile;
  }
  return result;
}

// A short read is a success here, so callers have to look at bytesRead.
HRESULT CFileIo::Read(void* buffer, DWORD count, DWORD& bytesRead) {
  if (m_hFile == nullptr) {
    return E_HANDLE;
  }
  return platform::fs::ReadFile(m_hFile, buffer, count, &bytesRead) ? S_OK : HResultFromLastError();
}

HRESULT CFileIo::Write(const void* buffer, DWORD count, DWORD& bytesWritten) {
  if (m_hFile == nullptr) {
    return E_HANDLE;
  }
  return platform::fs::WriteFile(m_hFile, buffer, count, &bytesWritten) ? S_OK : HResultFromLastError();
}

HRESULT CFileIo::Seek(std::int64_t distance, DWORD moveMethod) {
  if (!platform::fs::SetFilePointerEx(m_hFile, distance, nullptr, moveMethod) &&
      platform::error::GetLastError() != ERROR_SUCCESS) {
    return HResultFromLastError();
  }
  return S_OK;
}

HRESULT CFileIo::GetPosition(std::uint64_t& position) {
  // Moving by 0 from the current position changes nothing but reports where it is.
  return platform::fs::SetFilePointerEx(m_hFile, 0, &position, FILE_CURRENT) ? S_OK : HResultFromLastError();
}

HRESULT CFileIo::GetSize(std::uint64_t& size) {
  return platform::fs::GetFileSizeEx(m_hFile, &size) ? S_OK : HResultFromLastError();
}

// Cuts or extends the file at the file pointer, so the position is left at the new end.
HRESULT CFileIo::SetSize(std::uint64_t size) {
  if (!platform::fs::SetFilePointerEx(m_hFile, static_cast<std::int64_t>(size), nullptr, FILE_BEGIN)) {
    return HResultFromLastError();
  }
  return platform::fs::SetEndOfFile(m_hFile) ? S_OK : HResultFromLastError();
}

HRESULT CFileIo::Flush() { return platform::fs::FlushFileBuffers(m_hFile) ? S_OK : HResultFromLastError(); }

HRESULT CFileIo::LockRange(std::uint64_t offset, std::uint64_t length) {
  return platform::fs::LockFile(m_hFile, offset, length) ? S_OK : HResultFromLastError();
}

HRESULT CFileIo::UnlockRange(std::uint64_t offset, std::uint64_t length) {
  return platform::fs::UnlockFile(m_hFile, offset, length) ? S_OK : HResultFromLastError();
}

void CFileIo::Close() {
  // Makes a second Close harmless, as well as the destructor after Detach.
  if (m_hFile == nullptr) {
    return;
  }
  platform::fs::FlushFileBuffers(m_hFile);  // a failed flush must not keep the file open
  platform::CloseHandle(m_hFile);
  m_hFile = nullptr;
  m_isOpen = false;
}

// The caller now owns the handle and must close it. Nothing is flushed here.
HANDLE CFileIo::Detach() {
  m_isOpen = false;
  return std::exchange(m_hFile, nullptr);
}

bool CFileIo::IsFileOpen() const { return m_isOpen; }

std::string CFileIo::GetFileName() const { return m_fileName; }

void CFileIo::SetFileName(std::string fileName) { m_fileName = std::move(fileName); }

bool CFileIo::DeleteFileW() { return platform::fs::DeleteFile(m_fileName); }

bool CFileIo::DeleteFileW(const char* fileName) { return fileName != nullptr && platform::fs::DeleteFile(fileName); }

bool CFileIo::RenameFile(const char* from, const char* to, bool replaceExisting) {
  if (from == nullptr || to == nullptr) {
    return false;
  }
  // Without the flag, an existing target makes the move fail.
  return platform::fs::MoveFileEx(from, to, replaceExisting ? MOVEFILE_REPLACE_EXISTING : 0);
}

// Only asks whether attributes can be read, so a folder counts as existing too.
bool CFileIo::FileExists(const char* fileName) {
  return fileName != nullptr && platform::fs::GetFileAttributes(fileName) != INVALID_FILE_ATTRIBUTES;
}

// Called only with a handle that was opened successfully, so a failed open never costs the earlier
// file.
void CFileIo::Adopt(HANDLE file) {
  Close();  // a file opened again must not leave its old handle behind
  m_hFile = file;
  m_isOpen = true;
}

// Call it right after the failed function, before anything else can replace the last error.
HRESULT CFileIo::HResultFromLastError() { return HRESULT_FROM_WIN32(platform::error::GetLastError()); }
