// The sink into which every trace path of the device library writes: a file owned by the trace
// library, and an optional callback told the file's size after every block.
#pragma once

class CFileIo;

class CTraceWriter {
 public:
  using SizeCallback = void (*)(int fileSize);

  // Neither the file nor the callback is owned; both may be null.
  explicit CTraceWriter(CFileIo* file = nullptr, SizeCallback sizeCallback = nullptr)
      : m_pFile(file), m_pSizeCallback(sizeCallback) {}
  virtual ~CTraceWriter() = default;
  CTraceWriter(const CTraceWriter&) = delete;
  CTraceWriter& operator=(const CTraceWriter&) = delete;

  // 0 without a file; else the bytes written. The callback gets the low 32 bits of the file
  // position after the block.
  int Write(const void* data, int length);

  CFileIo* m_pFile;
  SizeCallback m_pSizeCallback;
};
