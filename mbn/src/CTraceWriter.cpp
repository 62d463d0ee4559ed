/*
 * Hands each block to the file, then reports the file's position to the size callback if one is
 * set; without a file a write returns 0.
 */
#include "MbnDevice/CTraceWriter.h"

#include <cstdint>

#include "Mendrake/CFileIo.h"

int CTraceWriter::Write(const void* data, int length) {
  if (m_pFile == nullptr) return 0;
  DWORD written = 0;
  m_pFile->Write(data, static_cast<DWORD>(length), written);
  if (m_pSizeCallback != nullptr) {
    std::uint64_t position = 0;
    m_pFile->GetPosition(position);
    m_pSizeCallback(static_cast<int>(static_cast<std::uint32_t>(position)));
  }
  return static_cast<int>(written);
}
