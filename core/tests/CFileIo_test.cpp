/*
 * Runs CFileIo against real files in a temporary folder made for each test, checking the exact
 * HRESULT of a call and the bytes it leaves on disk. The fixture prepares and inspects files with
 * the standard streams, so CFileIo is not judged by its own reads alone. Objects get their handle
 * from Open, which also stores the name, or from Create, which does not. The remaining tests cover
 * what a closed object answers and the calls that work on a path without a handle.
 */
#include "Mendrake/CFileIo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "Mendrake/Parvell.h"
#include "platform/error/hresult.h"
#include "platform/fs/file.h"
#include "testing/stand_in_root.h"

namespace {

// The expected errors are Win32 codes carried in an HRESULT: 0x8007 in the upper half, the code in
// the lower, so 0x80070002 is error 2. The cast is needed because the value does not fit a
// positive signed 32-bit number.
constexpr HRESULT kFileNotFound = static_cast<HRESULT>(0x80070002u);
constexpr HRESULT kEndOfFile = static_cast<HRESULT>(0x80070026u);
constexpr HRESULT kInvalidHandle = static_cast<HRESULT>(0x80070006u);
constexpr HRESULT kLockViolation = static_cast<HRESULT>(0x80070021u);
constexpr HRESULT kFileExists = static_cast<HRESULT>(0x80070050u);

class FileIoTest : public ::testing::Test {
 protected:

  void WriteFile(const std::string& path, const std::string& content) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a test opens it. Binary mode keeps the bytes as given.
    std::ofstream(path, std::ios::binary) << content;
  }
  std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The empty braces are the end-of-stream iterator. A file that cannot be opened also gives an
    // empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  korvo::testing::ScopedTempFolder m_folder;
};

TEST_F(FileIoTest, OpenOfAMissingFileReportsTheErrorAndTheSharedText) {
  CFileIo file;
  EXPECT_EQ(file.Open(m_folder.File("missing.txt"), false), kFileNotFound);
  EXPECT_FALSE(file.IsFileOpen());
  // The name is stored even though the open failed.
  EXPECT_EQ(file.GetFileName(), m_folder.File("missing.txt"));
  EXPECT_STREQ(Parvell::GetSharedErrorText(), "Error code 2: The system cannot find the file specified.\r\n");
}

TEST_F(FileIoTest, WriteThenReadBackWithSeekSizeAndShortReads) {
  const std::string path = m_folder.File("data.bin");
  {
    // This scope ends the writer's lifetime before the same path is opened for reading.
    CFileIo file;
    ASSERT_EQ(file.Open(path, true), S_OK);
    EXPECT_TRUE(file.IsFileOpen());
    DWORD written = 0;
    EXPECT_EQ(file.Write("0123456789", 10, written), S_OK);
    EXPECT_EQ(written, 10u);
  }
  CFileIo file;
  ASSERT_EQ(file.Open(path, false), S_OK);
  std::uint64_t size = 0;
  EXPECT_EQ(file.GetSize(size), S_OK);
  EXPECT_EQ(size, 10u);

  char buffer[10] = {};
  EXPECT_EQ(file.Seek(6, FILE_BEGIN), S_OK);
  // The overload without a count wants all the bytes asked for. From offset 6 of 10 only four
  // remain, so it reports end of file, yet those four are already in the buffer.
  EXPECT_EQ(file.Read(buffer, 10), kEndOfFile);
  EXPECT_EQ(std::string(buffer, 4), "6789");

  EXPECT_EQ(file.Seek(-4, FILE_END), S_OK);
  DWORD read = 0;
  // With a count the same short read is a success: the caller must look at the count, here 4, to
  // notice it.
  EXPECT_EQ(file.Read(buffer, 10, read), S_OK);
  EXPECT_EQ(read, 4u);

  std::uint64_t position = 0;
  EXPECT_EQ(file.GetPosition(position), S_OK);
  EXPECT_EQ(position, 10u);
  // From position 10, three back is 7, so the read gives the digits 7 to 9.
  EXPECT_EQ(file.Seek(-3, FILE_CURRENT), S_OK);
  EXPECT_EQ(file.Read(buffer, 3), S_OK);
  EXPECT_EQ(std::string(buffer, 3), "789");

  // A file opened for reading cannot be written: the system's error, nothing else changes.
  DWORD ignored = 0;
  EXPECT_TRUE(FAILED(file.Write("x", 1, ignored)));
  EXPECT_TRUE(file.IsFileOpen());
  file.Close();
  EXPECT_FALSE(file.IsFileOpen());
  file.Close();
}

TEST_F(FileIoTest, OpenForWritingEmptiesAnExistingFile) {
  const std::string path = m_folder.File("old.txt");
  WriteFile(path, "previous content");
  CFileIo file;
  ASSERT_EQ(file.Open(path, true), S_OK);
  // Nothing was written in between, so it is the open itself that drops the old 16 bytes.
  file.Close();
  EXPECT_EQ(ReadAll(path), "");
}

TEST_F(FileIoTest, OpeningAgainReplacesTheFileAndAFailedOpenKeepsIt) {
  WriteFile(m_folder.File("first.txt"), "first");
  WriteFile(m_folder.File("second.txt"), "second");
  CFileIo file;
  ASSERT_EQ(file.Open(m_folder.File("first.txt"), false), S_OK);
  ASSERT_EQ(file.Open(m_folder.File("second.txt"), false), S_OK);
  // The new file has to be opened before the old handle is given up; the read below still comes
  // from second.txt.
  EXPECT_EQ(file.Open(m_folder.File("missing.txt"), false), kFileNotFound);
  EXPECT_TRUE(file.IsFileOpen());
  char buffer[6];
  EXPECT_EQ(file.Read(buffer, 6), S_OK);
  EXPECT_EQ(std::string(buffer, 6), "second");
}

TEST_F(FileIoTest, SetSizeMovesThePointerAndEndsTheFileThere) {
  const std::string path = m_folder.File("sized.bin");
  WriteFile(path, "0123456789");
  CFileIo file;
  // OPEN_EXISTING keeps the ten bytes, where Open for writing would have emptied the file.
  ASSERT_EQ(file.Create(path, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL), S_OK);
  EXPECT_EQ(file.GetFileName(), "");  // Create does not store the name
  EXPECT_EQ(file.SetSize(4), S_OK);
  std::uint64_t size = 0;
  std::uint64_t position = 0;
  EXPECT_EQ(file.GetSize(size), S_OK);
  EXPECT_EQ(file.GetPosition(position), S_OK);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(position, 4u);
  EXPECT_EQ(file.Flush(), S_OK);
  // The handle was created with share mode 0, so it must be closed before the file is read by
  // other means.
  file.Close();
  EXPECT_EQ(ReadAll(path), "0123");
}

TEST_F(FileIoTest, CreateReportsTheSystemError) {
  const std::string path = m_folder.File("exists.txt");
  WriteFile(path, "x");
  CFileIo file;
  EXPECT_EQ(file.Create(path, GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL), kFileExists);
  EXPECT_FALSE(file.IsFileOpen());
}

TEST_F(FileIoTest, ByteRangeLocksExcludeOtherHandles) {
  const std::string path = m_folder.File("locked.bin");
  WriteFile(path, "0123456789");
  // Both handles must allow shared reading and writing, or the second Create would fail before any
  // lock is tried.
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  CFileIo first;
  CFileIo second;
  ASSERT_EQ(first.Create(path, GENERIC_READ | GENERIC_WRITE, share, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL), S_OK);
  ASSERT_EQ(second.Create(path, GENERIC_READ | GENERIC_WRITE, share, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL), S_OK);
  EXPECT_EQ(first.LockRange(0, 4), S_OK);
  // The arguments are offset and length. The first handle holds bytes 0 to 3 and this asks for 2
  // to 5, so they collide; 4 to 7 only touches the held range and is granted.
  EXPECT_EQ(second.LockRange(2, 4), kLockViolation);
  EXPECT_EQ(second.LockRange(4, 4), S_OK);
  EXPECT_EQ(first.UnlockRange(0, 4), S_OK);
  EXPECT_EQ(second.LockRange(0, 4), S_OK);
}

TEST_F(FileIoTest, AClosedObjectReportsAMissingHandle) {
  CFileIo file;
  char buffer[4];
  DWORD count = 0;
  std::uint64_t value = 0;
  EXPECT_EQ(file.Read(buffer, 4), E_HANDLE);
  EXPECT_EQ(file.Read(buffer, 4, count), E_HANDLE);
  EXPECT_EQ(file.Write(buffer, 4, count), E_HANDLE);
  // The others hand the null handle to the system, which answers "invalid handle".
  EXPECT_EQ(file.Seek(0, FILE_BEGIN), kInvalidHandle);
  EXPECT_EQ(file.GetPosition(value), kInvalidHandle);
  EXPECT_EQ(file.GetSize(value), kInvalidHandle);
  EXPECT_EQ(file.SetSize(0), kInvalidHandle);
  EXPECT_EQ(file.Flush(), kInvalidHandle);
  EXPECT_EQ(file.LockRange(0, 1), kInvalidHandle);
  EXPECT_EQ(file.UnlockRange(0, 1), kInvalidHandle);
}

TEST_F(FileIoTest, ExistsRenameAndDelete) {
  const std::string a = m_folder.File("a.txt");
  const std::string b = m_folder.File("b.txt");
  WriteFile(a, "A");
  WriteFile(b, "B");
  EXPECT_TRUE(CFileIo::FileExists(m_folder.File("").c_str()));  // a folder counts
  EXPECT_TRUE(CFileIo::FileExists(a.c_str()));
  EXPECT_FALSE(CFileIo::FileExists(m_folder.File("none").c_str()));

  // The last argument allows replacing an existing target. Without it the rename fails and both
  // files stay, which lets the next call succeed.
  EXPECT_FALSE(CFileIo::RenameFile(a.c_str(), b.c_str(), false));
  EXPECT_TRUE(CFileIo::RenameFile(a.c_str(), b.c_str(), true));
  EXPECT_FALSE(CFileIo::FileExists(a.c_str()));
  EXPECT_EQ(ReadAll(b), "A");

  EXPECT_TRUE(CFileIo::DeleteFileW(b.c_str()));
  EXPECT_FALSE(CFileIo::DeleteFileW(b.c_str()));

  CFileIo named;
  named.SetFileName(a);
  // The member form deletes the stored name. It fails first because a.txt was renamed away above,
  // and succeeds once the file is back.
  EXPECT_FALSE(named.DeleteFileW());
  WriteFile(a, "again");
  EXPECT_TRUE(named.DeleteFileW());
  EXPECT_FALSE(CFileIo::FileExists(a.c_str()));
}

}  // namespace
