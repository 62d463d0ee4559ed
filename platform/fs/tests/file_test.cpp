/*
 * Exercises the Win32-style file calls on real files below a temporary root: opening, sharing,
 * byte-range locks, reading and writing, attributes, deleting and moving. Files are mostly
 * prepared and inspected with the standard library and acted on through the layer, so each check
 * compares the layer's result and last error with what is really on the disk. Most tests are
 * tables of cases, and in some of them a row depends on the state the rows before it left. Sharing
 * and locking are also checked against a peer process, which keeps its handle until it is
 * released. The last test runs against entries planted by another user.
 */
#include "platform/fs/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/error/last_error.h"
#include "platform/fs/file_object.h"
#include "platform/fs/paths.h"
#include "platform/fs/tests/other_user.h"
#include "platform/fs/tests/planted_entry.h"
#include "testing/peer_process.h"
#include "testing/stand_in_root.h"
#include "platform/kernel_object.h"


namespace platform::fs {
namespace {

namespace stdfs = std::filesystem;
using error::GetLastError;
using korvo::testing::ScopedTempRoot;

constexpr DWORD kRead = GENERIC_READ;
constexpr DWORD kWrite = GENERIC_WRITE;
constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Lets a unique_ptr own a handle. unique_ptr skips the deleter for null, so a failed open needs no
// special care.
struct HandleCloser {
  void operator()(KernelObject* handle) const { platform::CloseHandle(handle); }
};
using Handle = std::unique_ptr<KernelObject, HandleCloser>;

// The default OPEN_ALWAYS lets a first open create the file and a second one find it. A result
// that is not stored is closed at the end of its statement, so an open made inside an EXPECT does
// not hold the file for the next line.
Handle Open(const std::string& path, DWORD access, DWORD share, DWORD disposition = OPEN_ALWAYS) {
  return Handle(CreateFile(path, access, share, disposition, 0));
}

// Reads past the layer, so no share mode stands in its way. A file that cannot be opened also
// gives an empty string, so existence has to be checked separately where it matters.
std::string Contents(const stdfs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces what the file held. The stream is a temporary, so the text is written out and the file
// closed before the function returns.
void WriteText(const stdfs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

class FileTest : public ::testing::Test {
 protected:
  // A path below the test root, written the Windows way.
  std::string WindowsPath(const std::string& relative) const {
    // The whole path is turned, not only the relative part: a root of /tmp/r with "a.txt" becomes
    // \tmp\r\a.txt. Backslashes already in `relative` stay, so both spellings may be passed.
    std::string path = (root_.path() / relative).string();
    for (char& unit : path) {
      if (unit == '/') {
        unit = '\\';
      }
    }
    return path;
  }
  stdfs::path NativePath(const std::string& relative) const { return root_.path() / relative; }

  ScopedTempRoot root_;
};

// The last error also tells two successes apart: CREATE_ALWAYS and OPEN_ALWAYS report
// ERROR_ALREADY_EXISTS when the file was there, although the open succeeds.
TEST_F(FileTest, DispositionsCreateOpenAndEmptyAsOnWindows) {
  const struct {
    DWORD disposition;
    bool fileExists;
    bool opens;
    DWORD lastError;
    const char* contentsAfter;  // null: the file must not exist afterwards
  } cases[] = {
      {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "hello"},
      {CREATE_NEW, false, true, ERROR_SUCCESS, ""},
      {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
      {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {OPEN_EXISTING, true, true, ERROR_SUCCESS, "hello"},
      {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "hello"},
      {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
      {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
  };
  int index = 0;
  for (const auto& c : cases) {
    // A name of its own for each row, file0 to file9, so no row sees a file left by another.
    const std::string name = "file" + std::to_string(index++);
    if (c.fileExists) {
      WriteText(NativePath(name), "hello");
    }
    // A value no row expects: a successful open must set ERROR_SUCCESS itself, not merely leave
    // the last error alone.
    error::SetLastError(12345);
    Handle file = Open(WindowsPath(name), kReadWrite, 0, c.disposition);
    // Taken before the handle is closed and the file inspected, so that no later call can change
    // it.
    const DWORD lastError = GetLastError();
    const bool opened = file != nullptr;
    file.reset();
    SCOPED_TRACE("disposition " + std::to_string(c.disposition) +
                 (c.fileExists ? " on existing" : " on missing"));
    EXPECT_EQ(opened, c.opens);
    EXPECT_EQ(lastError, c.lastError);
    if (c.contentsAfter == nullptr) {
      EXPECT_FALSE(stdfs::exists(NativePath(name)));
    } else {
      EXPECT_EQ(Contents(NativePath(name)), c.contentsAfter);
    }
  }
}

TEST_F(FileTest, OpenFailuresCarryTheWin32Reason) {
  stdfs::create_directory(NativePath("Folder"));
  WriteText(NativePath("readonly.txt"), "keep");
  // Leaves only the owner's read bit (0400). The kernel would still let root write such a file, so
  // for root the refusal has to come from the layer.
  stdfs::permissions(NativePath("readonly.txt"), stdfs::perms::owner_read);
  // A missing folder on the way gives ERROR_PATH_NOT_FOUND, even for CREATE_ALWAYS, since only the
  // last part of a path can be created. The dispositions 0 and 6 lie just outside the valid range,
  // CREATE_NEW (1) to TRUNCATE_EXISTING (5).
  const struct {
    const char* path;
    DWORD access;
    DWORD disposition;
    DWORD lastError;
  } cases[] = {
      {"missing\\file.txt", kRead, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
      {"missing\\file.txt", kReadWrite, CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
      {"Folder", kRead, OPEN_EXISTING, ERROR_ACCESS_DENIED},
      {"folder", kReadWrite, OPEN_ALWAYS, ERROR_ACCESS_DENIED},
      {"file.txt", kRead, 0, ERROR_INVALID_PARAMETER},
      {"file.txt", kRead, 6, ERROR_INVALID_PARAMETER},
      {"file.txt", kRead, TRUNCATE_EXISTING, ERROR_INVALID_PARAMETER},   // needs write access
      {"readonly.txt", kReadWrite, OPEN_EXISTING, ERROR_ACCESS_DENIED},  // even for root
      {"READONLY.txt", kWrite, CREATE_ALWAYS, ERROR_ACCESS_DENIED},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Open(WindowsPath(c.path), c.access, kShareAll, c.disposition), nullptr) << c.path;
    EXPECT_EQ(GetLastError(), c.lastError) << c.path << " disposition " << c.disposition;
  }
}

// The read-only attribute governs later opens, not the handle that made the file.
TEST_F(FileTest, ANewReadOnlyFileIsWritableThroughItsCreatingHandle) {
  Handle file(CreateFile(WindowsPath("new.txt"), kWrite, 0, CREATE_NEW, FILE_ATTRIBUTE_READONLY));
  ASSERT_NE(file, nullptr);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(file.get(), "abc", 3, &written));
  file.reset();
  EXPECT_EQ(Contents(NativePath("new.txt")), "abc");
  EXPECT_EQ(GetFileAttributes(WindowsPath("new.txt")), FILE_ATTRIBUTE_READONLY);
  // Read-only refuses writers only; opening for reading still works.
  EXPECT_NE(Open(WindowsPath("new.txt"), kRead, kShareAll, OPEN_EXISTING), nullptr);
}

TEST_F(FileTest, OpensAnExistingFileWhateverTheCaseOfItsName) {
  WriteText(NativePath("Report.TXT"), "data");
  Handle file = Open(WindowsPath("report.txt"), kRead, kShareAll, OPEN_EXISTING);
  ASSERT_NE(file, nullptr);
  char buffer[8] = {};
  DWORD read = 0;
  // The buffer is larger than the file, so the read succeeds with a count of 4, and only those
  // bytes are compared.
  ASSERT_TRUE(ReadFile(file.get(), buffer, sizeof buffer, &read));
  EXPECT_EQ(std::string(buffer, read), "data");
}

// Two opens fit together when the access of each lies within the share mode of the other, so the
// check runs both ways. In the row {kWrite, kShareAll, kRead, FILE_SHARE_READ} the first allows
// the second's reading, but the second does not allow the first's writing, and the second open is
// refused.
TEST_F(FileTest, ShareModesDecideWhichSecondOpenSucceeds) {
  const struct {
    DWORD firstAccess, firstShare, secondAccess, secondShare;
    bool secondOpens;
  } cases[] = {
      {kRead, FILE_SHARE_READ, kRead, FILE_SHARE_READ, true},
      {kRead, FILE_SHARE_READ, kWrite, kShareAll, false},  // first refuses writers
      {kRead, kShareAll, kWrite, kShareAll, true},
      {kRead, kShareAll, kReadWrite, FILE_SHARE_READ, true},  // second refuses writers; first reads only
      {kWrite, kShareAll, kRead, FILE_SHARE_READ, false},     // second refuses the first's writing
      {kRead, 0, kRead, kShareAll, false},                    // exclusive
      {kRead, kShareAll, kRead, 0, false},                    // exclusive, second
      {kWrite, FILE_SHARE_WRITE, kWrite, FILE_SHARE_WRITE, true},
      {kWrite, FILE_SHARE_READ, kRead, kShareAll, true},
      {kWrite, FILE_SHARE_READ, kWrite, kShareAll, false},
      {0, 0, kReadWrite, 0, true},  // opens without data access take no part
      {kReadWrite, 0, 0, 0, true},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE("case " + std::to_string(index));
    const std::string path = WindowsPath("shared" + std::to_string(index++));
    Handle first = Open(path, c.firstAccess, c.firstShare);
    ASSERT_NE(first, nullptr);
    Handle second = Open(path, c.secondAccess, c.secondShare);
    EXPECT_EQ(second != nullptr, c.secondOpens);
    if (!c.secondOpens) {
      EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
      // The same open with the same arguments now succeeds, which shows that the refusal came from
      // the first handle and that the refused open left nothing behind to block it.
      first.reset();
      EXPECT_NE(Open(path, c.secondAccess, c.secondShare), nullptr)
          << "closing the first open frees the file";
    }
  }
}

// CREATE_ALWAYS empties an existing file, so the share check has to come before the emptying. An
// open that truncated first and was refused afterwards would already have lost the data.
TEST_F(FileTest, RefusedOpenLeavesTheDataAlone) {
  const std::string path = WindowsPath("kept.txt");
  WriteText(NativePath("kept.txt"), "precious");
  Handle reader = Open(path, kRead, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(Open(path, kWrite, kShareAll, CREATE_ALWAYS), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(Contents(NativePath("kept.txt")), "precious");
}

// A peer process holding a file open through the layer, released by a line on its stdin.
class Peer {
 public:
  // The arguments are those of the peer program: path, access, share and, when a range is to be
  // locked, its offset and length. A program that does not start fails the test here, with the
  // reason.
  explicit Peer(std::vector<std::string> arguments)
      : process_("platform_fs_file_peer", std::move(arguments),
                 korvo::testing::PeerOptions().PipedInput().PipedOutput()) {
    EXPECT_TRUE(process_.started()) << process_.program() << ": " << std::strerror(process_.startError());
  }
  // Also runs when an ASSERT leaves the test early, so no peer stays behind waiting for its line.
  ~Peer() { Release(); }

  // The peer's report: "ok" or "error <n>". Waits for the line, with a generous bound.
  std::string Report() { return process_.ReadLine().value_or("no report"); }

  // Lets the peer close its handle and end, and waits until it has.
  void Release() {
    // The peer blocks reading a line and closes its handle after it. Only Wait makes it certain
    // that the handle is gone when this returns. After an explicit Release the destructor runs
    // these steps again, so they must bear being repeated.
    process_.Write("\n");
    process_.CloseInput();
    process_.Wait();
  }

 private:
  korvo::testing::PeerProcess process_;
};

TEST_F(FileTest, ShareModesHoldAcrossProcesses) {
  const std::string path = WindowsPath("across.txt");
  {
    Peer peer({path, "r", "r"});
    ASSERT_EQ(peer.Report(), "ok");
    EXPECT_EQ(Open(path, kWrite, kShareAll), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    // The mask leaves FILE_SHARE_READ alone. That is enough, as the peer only reads, and the peer
    // in turn shares reading.
    EXPECT_NE(Open(path, kRead, kShareAll & ~FILE_SHARE_WRITE), nullptr);
    peer.Release();
    EXPECT_NE(Open(path, kWrite, kShareAll), nullptr) << "the peer's markers go with its handle";
  }
  // Now the roles are turned: this process holds the file and the peers are the second opens. It
  // shares reading only, so the writer is refused, while the reader, which shares both, fits with
  // this handle's reading and writing.
  Handle mine = Open(path, kReadWrite, FILE_SHARE_READ);
  ASSERT_NE(mine, nullptr);
  Peer writer({path, "w", "rw"});
  // 32 is ERROR_SHARING_VIOLATION, printed as a number by the peer.
  EXPECT_EQ(writer.Report(), "error 32");
  Peer reader({path, "r", "rw"});
  EXPECT_EQ(reader.Report(), "ok");
}

TEST_F(FileTest, ByteRangeLocksAreExclusiveBetweenHandles) {
  const std::string path = WindowsPath("locks.bin");
  Handle first = Open(path, kReadWrite, kShareAll);
  Handle second = Open(path, kRead, kShareAll);  // a read-only handle may lock too
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);

  // Locks bytes 0 to 9. The file is empty, so a range need not lie within the data.
  ASSERT_TRUE(LockFile(first.get(), 0, 10));
  // The rows run in order and build on each other: 5+10 covers bytes 5 to 14 and meets the held 5
  // to 9, while 10+5 covers 10 to 14 and is granted, which is why the first handle is then refused
  // byte 12.
  const struct {
    KernelObject* handle;
    std::uint64_t offset, length;
    bool locks;
  } attempts[] = {
      {second.get(), 5, 10, false},                              // overlaps the first handle's range
      {second.get(), 9, 1, false},  {first.get(), 2, 2, false},  // overlaps the handle's own range
      {second.get(), 10, 5, true},                               // adjacent
      {first.get(), 12, 1, false},                               // now the second's
      {second.get(), 100, 0, true},                              // empty ranges conflict with nothing
  };
  for (const auto& a : attempts) {
    EXPECT_EQ(LockFile(a.handle, a.offset, a.length), a.locks) << a.offset << "+" << a.length;
    if (!a.locks) {
      EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
    }
  }

  // After a full unlock the same range cannot be unlocked twice, and the other handle can take it.
  EXPECT_FALSE(UnlockFile(first.get(), 0, 5)) << "only a whole locked range unlocks";
  EXPECT_TRUE(UnlockFile(first.get(), 0, 10));
  EXPECT_FALSE(UnlockFile(first.get(), 0, 10));
  EXPECT_TRUE(LockFile(second.get(), 0, 10));

  // "The whole file" stops just short of the share markers, so later opens still work.
  EXPECT_FALSE(LockFile(first.get(), 0, UINT64_MAX));
  second.reset();  // closing a handle drops its locks
  // With the second handle's ranges gone nothing stands in the way, not even the share marker of
  // the first handle itself.
  EXPECT_TRUE(LockFile(first.get(), 0, UINT64_MAX));
  Handle third = Open(path, kRead, kShareAll);
  ASSERT_NE(third, nullptr);
  // An offset of 2^40 is far past the end of the empty file but still inside the range the first
  // handle holds.
  EXPECT_FALSE(LockFile(third.get(), std::uint64_t{1} << 40, 1));
  EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
}

TEST_F(FileTest, ByteRangeLocksHoldAcrossProcesses) {
  const std::string path = WindowsPath("locks.bin");
  Peer peer({path, "r", "rw", "100", "50"});
  ASSERT_EQ(peer.Report(), "ok");
  Handle mine = Open(path, kReadWrite, kShareAll);
  ASSERT_NE(mine, nullptr);
  // The peer holds bytes 100 to 149, so a range from 149 overlaps it by one byte and a range from
  // 150 only touches it.
  EXPECT_FALSE(LockFile(mine.get(), 149, 10));
  EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
  EXPECT_TRUE(LockFile(mine.get(), 150, 10));
  peer.Release();
  // Succeeds beside this handle's own lock on 150 to 159, because the two ranges do not overlap.
  EXPECT_TRUE(LockFile(mine.get(), 100, 50));
}

TEST_F(FileTest, ReadsWritesAndMovesThePointer) {
  Handle file = Open(WindowsPath("data.bin"), kReadWrite, 0, CREATE_NEW);
  ASSERT_NE(file, nullptr);
  DWORD count = 0;
  ASSERT_TRUE(WriteFile(file.get(), "hello world", 11, &count));
  EXPECT_EQ(count, 11u);

  std::uint64_t position = 99;
  // The write left the pointer at 11, so it has to go back to the start before the text can be
  // read.
  ASSERT_TRUE(SetFilePointerEx(file.get(), 0, &position, FILE_BEGIN));
  EXPECT_EQ(position, 0u);
  char buffer[64] = {};
  ASSERT_TRUE(ReadFile(file.get(), buffer, sizeof buffer, &count)) << "a short read at the end succeeds";
  EXPECT_EQ(std::string(buffer, count), "hello world");
  ASSERT_TRUE(ReadFile(file.get(), buffer, sizeof buffer, &count));
  EXPECT_EQ(count, 0u) << "at the end a read gives 0 bytes";

  // Each move starts where the one before ended, with a file of 11 bytes: 11 - 5 = 6, then 6 + 2 =
  // 8, then 3 from the start, then 11 + 20 = 31.
  const struct {
    std::int64_t distance;
    DWORD method;
    std::uint64_t expected;
  } moves[] = {
      {-5, FILE_END, 6},
      {2, FILE_CURRENT, 8},
      {3, FILE_BEGIN, 3},
      {20, FILE_END, 31},  // past the end is allowed
  };
  for (const auto& m : moves) {
    ASSERT_TRUE(SetFilePointerEx(file.get(), m.distance, &position, m.method));
    EXPECT_EQ(position, m.expected);
  }
  // Targets before the start of the file are refused: -1, 31 - 100 = -69 and 11 - 12 = -1. The
  // last row has a valid distance but a method beyond FILE_END (2).
  const struct {
    std::int64_t distance;
    DWORD method;
  } badMoves[] = {{-1, FILE_BEGIN}, {-100, FILE_CURRENT}, {-12, FILE_END}, {0, 3}};
  for (const auto& m : badMoves) {
    EXPECT_FALSE(SetFilePointerEx(file.get(), m.distance, &position, m.method));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(position, 31u) << "a refused move leaves the pointer";
  }

  std::uint64_t size = 0;
  // SetEndOfFile cuts at the pointer, so moving to 4 first leaves "hell". The pointer stays there,
  // and the next write appends the "!".
  ASSERT_TRUE(SetFilePointerEx(file.get(), 4, nullptr, FILE_BEGIN));
  ASSERT_TRUE(SetEndOfFile(file.get()));
  ASSERT_TRUE(GetFileSizeEx(file.get(), &size));
  EXPECT_EQ(size, 4u);
  ASSERT_TRUE(WriteFile(file.get(), "!", 1, &count));
  EXPECT_TRUE(FlushFileBuffers(file.get()));
  file.reset();
  EXPECT_EQ(Contents(NativePath("data.bin")), "hell!");
}

// A kernel object of another kind, to show that the file calls check what a handle is and not only
// whether it is null.
class NotAFile : public KernelObject {};

TEST_F(FileTest, CallsCheckTheHandleAndItsAccess) {
  WriteText(NativePath("ro.txt"), "abc");
  // Both handles are open on the same file at once, which works only because each shares reading
  // and writing.
  Handle readOnly = Open(WindowsPath("ro.txt"), kRead, kShareAll, OPEN_EXISTING);
  Handle writeOnly = Open(WindowsPath("ro.txt"), kWrite, kShareAll, OPEN_EXISTING);
  ASSERT_NE(readOnly, nullptr);
  ASSERT_NE(writeOnly, nullptr);
  char buffer[4];
  // Not 0 beforehand, so the check below shows that a refused write sets the count to 0 itself.
  DWORD count = 7;
  EXPECT_FALSE(WriteFile(readOnly.get(), "x", 1, &count));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(count, 0u);
  EXPECT_FALSE(SetEndOfFile(readOnly.get()));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // Flushing counts as writing: a handle opened for reading only may not do it.
  EXPECT_FALSE(FlushFileBuffers(readOnly.get()));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(ReadFile(writeOnly.get(), buffer, sizeof buffer, &count));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  NotAFile other;
  std::uint64_t size = 0;
  // The casts give both elements one type, which the braced list needs. `other` lives on the stack
  // and must never be passed to CloseHandle.
  for (KernelObject* handle : {static_cast<KernelObject*>(nullptr), static_cast<KernelObject*>(&other)}) {
    EXPECT_FALSE(ReadFile(handle, buffer, sizeof buffer, &count));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(GetFileSizeEx(handle, &size));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(LockFile(handle, 0, 1));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
}

TEST_F(FileTest, AttributesTellFoldersReadOnlyAndOrdinaryFiles) {
  stdfs::create_directory(NativePath("Folder"));
  WriteText(NativePath("plain.txt"), "x");
  WriteText(NativePath("locked.txt"), "x");
  // No write bit is left (mode 0440), which the layer reports as read-only.
  stdfs::permissions(NativePath("locked.txt"), stdfs::perms::owner_read | stdfs::perms::group_read);
  const struct {
    const char* path;
    DWORD attributes;
    DWORD lastError;
  } cases[] = {
      {"folder", FILE_ATTRIBUTE_DIRECTORY, 0},
      {"PLAIN.txt", FILE_ATTRIBUTE_NORMAL, 0},
      {"locked.txt", FILE_ATTRIBUTE_READONLY, 0},
      {"absent.txt", INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND},
      {"absent\\x.txt", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
  };
  for (const auto& c : cases) {
    // Rows that succeed expect 0, so a code left by an earlier call must not still be there.
    error::SetLastError(0);
    EXPECT_EQ(GetFileAttributes(WindowsPath(c.path)), c.attributes) << c.path;
    EXPECT_EQ(GetLastError(), c.lastError) << c.path;
  }
}

TEST_F(FileTest, DeleteRemovesFilesOnly) {
  stdfs::create_directory(NativePath("Folder"));
  WriteText(NativePath("Gone.txt"), "x");
  WriteText(NativePath("locked.txt"), "x");
  // On Linux, removing a file depends on the folder's permissions and not on the file's own mode,
  // so the layer has to look at the mode to refuse this one.
  stdfs::permissions(NativePath("locked.txt"), stdfs::perms::owner_read);
  EXPECT_TRUE(DeleteFile(WindowsPath("gone.TXT")));
  EXPECT_FALSE(stdfs::exists(NativePath("Gone.txt")));
  // Gone.txt was deleted just above, so its row finds nothing. With the folder missing as well,
  // the reason changes from file not found to path not found.
  const struct {
    const char* path;
    DWORD lastError;
  } failures[] = {
      {"gone.txt", ERROR_FILE_NOT_FOUND},
      {"absent\\gone.txt", ERROR_PATH_NOT_FOUND},
      {"Folder", ERROR_ACCESS_DENIED},
      {"locked.txt", ERROR_ACCESS_DENIED},  // read-only, as on Windows
  };
  for (const auto& f : failures) {
    EXPECT_FALSE(DeleteFile(WindowsPath(f.path))) << f.path;
    EXPECT_EQ(GetLastError(), f.lastError) << f.path;
  }
  EXPECT_TRUE(stdfs::exists(NativePath("locked.txt")));
}

TEST_F(FileTest, MoveRenamesAndRespectsExistingTargets) {
  WriteText(NativePath("Source.txt"), "source");
  WriteText(NativePath("target.txt"), "target");
  stdfs::create_directory(NativePath("Folder"));

  // Four refused moves come first, and Source.txt must survive them all for the successful move
  // below to have something to rename.
  EXPECT_FALSE(MoveFileEx(WindowsPath("source.txt"), WindowsPath("TARGET.TXT"), 0));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(Contents(NativePath("target.txt")), "target");

  // MOVEFILE_REPLACE_EXISTING replaces files only; a folder in the way is still refused.
  EXPECT_FALSE(MoveFileEx(WindowsPath("source.txt"), WindowsPath("folder"), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(MoveFileEx(WindowsPath("absent.txt"), WindowsPath("x.txt"), 0));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(MoveFileEx(WindowsPath("source.txt"), WindowsPath("absent\\x.txt"), 0));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

  ASSERT_TRUE(MoveFileEx(WindowsPath("source.txt"), WindowsPath("target.txt"), MOVEFILE_REPLACE_EXISTING));
  EXPECT_FALSE(stdfs::exists(NativePath("Source.txt")));
  EXPECT_EQ(Contents(NativePath("target.txt")), "source");
  ASSERT_TRUE(MoveFileEx(WindowsPath("target.txt"), WindowsPath("Folder\\moved.txt"), 0));
  EXPECT_EQ(Contents(NativePath("Folder/moved.txt")), "source");

  // Looked up without regard to case, the new name finds the file being moved itself. With flags 0
  // that would count as an existing target unless the layer saw that both are the same file.
  ASSERT_TRUE(MoveFileEx(WindowsPath("folder\\moved.txt"), WindowsPath("Folder\\MOVED.txt"), 0))
      << "a change of letter case only is a rename, not a clash";
  EXPECT_EQ(Contents(NativePath("Folder/MOVED.txt")), "source");
  EXPECT_FALSE(stdfs::exists(NativePath("Folder/moved.txt")));
}

TEST_F(FileTest, MoveKeepingReplacedHoldsTheReplacedFileOpenForTheCaller) {
  WriteText(NativePath("Full.log"), "newer lines");
  WriteText(NativePath("backup.log"), "old");
  HANDLE replaced = nullptr;
  ASSERT_TRUE(MoveFileKeepingReplaced(WindowsPath("full.log"), WindowsPath("Backup.log"), &replaced));
  EXPECT_FALSE(stdfs::exists(NativePath("Full.log")));
  EXPECT_EQ(Contents(NativePath("backup.log")), "newer lines");
  ASSERT_NE(replaced, nullptr);
  // The caller owns the returned handle; from here on it is closed even when an ASSERT leaves the
  // test.
  const Handle held(replaced);
  struct stat info {};
  // Asks through the descriptor, since no path leads to the replaced file any more. Its size of 3
  // is that of "old", not of the 11 bytes that took its name.
  ASSERT_EQ(::fstat(AsFile(held.get())->descriptor(), &info), 0);
  EXPECT_EQ(info.st_nlink, 0u) << "the replaced file has no name left";
  EXPECT_EQ(info.st_size, 3) << "and keeps its data until the handle is closed";

  // Without a file to replace, or without a plain file to move, it is MoveFileEx.
  WriteText(NativePath("next.log"), "next");
  stdfs::create_directory(NativePath("folder"));
  // In order again: the last row moves the fresh.log that the first one made. No row replaces a
  // file, so the returned handle must stay null each time, whether the move succeeds or fails.
  const struct {
    const char* from;
    const char* to;
    bool moved;
    DWORD error;
  } cases[] = {
      {"next.log", "fresh.log", true, ERROR_SUCCESS},
      {"absent.log", "backup.log", false, ERROR_FILE_NOT_FOUND},
      {"fresh.log", "folder", false, ERROR_ACCESS_DENIED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    HANDLE none = nullptr;
    EXPECT_EQ(MoveFileKeepingReplaced(WindowsPath(c.from), WindowsPath(c.to), &none), c.moved);
    EXPECT_EQ(none, nullptr);
    if (!c.moved) {
      EXPECT_EQ(GetLastError(), c.error);
    }
  }
  EXPECT_EQ(Contents(NativePath("fresh.log")), "next");
  EXPECT_EQ(Contents(NativePath("backup.log")), "newer lines");
  EXPECT_TRUE(stdfs::is_directory(NativePath("folder")));
}

TEST_F(FileTest, MoveAcrossFileSystemsCopiesThenDeletes) {
  std::string pattern = "/dev/shm/korvo-fs-test-XXXXXX";
  struct stat shm {};
  struct stat here {};
  // A rename cannot cross file systems, so the test needs two different devices. mkdtemp comes
  // last in the chain, so when an earlier condition causes the skip, no folder has been made that
  // would need removing.
  if (::stat("/dev/shm", &shm) != 0 || ::stat(root_.path().c_str(), &here) != 0 ||
      shm.st_dev == here.st_dev || ::mkdtemp(pattern.data()) == nullptr) {
    GTEST_SKIP() << "no second file system at /dev/shm";
  }
  const stdfs::path other = pattern;
  WriteText(NativePath("far.txt"), "travels");
  WriteText(other / "taken.txt", "taken");

  // The rule for existing targets holds for the copying path too: without the replace flag the
  // target is kept.
  EXPECT_FALSE(MoveFileEx(WindowsPath("far.txt"), (other / "taken.txt").string(), 0));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // The flags are 0, so the layer copies across file systems without being asked to by a flag.
  EXPECT_TRUE(MoveFileEx(WindowsPath("far.txt"), (other / "far.txt").string(), 0));
  EXPECT_FALSE(stdfs::exists(NativePath("far.txt")));
  EXPECT_EQ(Contents(other / "far.txt"), "travels");
  EXPECT_TRUE(MoveFileEx((other / "far.txt").string(), WindowsPath("back.txt"), 0));
  EXPECT_EQ(Contents(NativePath("back.txt")), "travels");
  // This folder lies outside the test root, so the fixture does not remove it.
  stdfs::remove_all(other);
}

// What another user made first under a name in a folder shared with them (as /tmp is): a file
// that is written or emptied (CREATE_ALWAYS, OPEN_ALWAYS or TRUNCATE_EXISTING with write access)
// is never theirs, nor reached through their link; a FIFO is never opened, for reading either, so
// it cannot hold or feed the caller. Each is refused with ERROR_ACCESS_DENIED and left as it was.
TEST(FileInASharedFolder, WhatAnotherUserMadeFirstIsNeitherWrittenNorWaitedOn) {
  // Needs a second user to act as; where there is none the test is skipped with the reason.
  if (const std::string why = testing::OtherUserUnavailable(); !why.empty()) GTEST_SKIP() << why;
  struct Open {
    const char* what;
    DWORD access;
    DWORD disposition;
  };
  const Open opens[] = {
      {"create always", GENERIC_WRITE, CREATE_ALWAYS},
      {"open always for writing", GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS},
      {"truncate existing", GENERIC_WRITE, TRUNCATE_EXISTING},
      {"open existing for reading", GENERIC_READ, OPEN_EXISTING},
  };
  for (const testing::Planted what : testing::kEveryPlant) {
    for (const Open& open : opens) {
      // Reading another user's file, or through a link, is no harm: only the FIFO is refused.
      if (open.access == GENERIC_READ && what != testing::Planted::kFifo) continue;
      SCOPED_TRACE(testing::PlantedText(what) + ", " + open.what);
      // A new folder for every pair of plant and open, so each open meets an untouched plant.
      const korvo::testing::ScopedTempFolder folder("korvo-file-");
      stdfs::path shared;
      if (const std::string why = testing::MakeSharedFolder(folder.path(), &shared); !why.empty()) GTEST_SKIP() << why;
      const stdfs::path ours = folder.path() / "ours.txt";
      std::ofstream(ours) << "keep";
      ASSERT_TRUE(testing::PlantAsOtherUser(shared, "dump.bin", what, ours));
      // Cleared in every round, or the ERROR_ACCESS_DENIED of the round before could satisfy the
      // check below.
      error::SetLastError(0);
      const HANDLE file = CreateFile((shared / "dump.bin").string(), open.access, 0, open.disposition, 0);
      // Closes only a file that was wrongly opened, so after a refusal the last error read below
      // is still that of CreateFile.
      if (file != nullptr) CloseHandle(file);
      EXPECT_EQ(file, nullptr);
      EXPECT_EQ(error::GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
      // `ours` was handed to the planting as well: the open must neither change it nor create an
      // ours.txt.new beside it.
      std::ifstream kept(ours);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep");
      EXPECT_FALSE(stdfs::exists(ours.string() + ".new"));
      // Only the plain file is read back. Opening a FIFO for reading would wait for a writer and
      // hang the test.
      if (what == testing::Planted::kFile) {
        std::ifstream planted(shared / "dump.bin");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(planted), {}), testing::kPlantedContent);
      }
    }
  }
}

}  // namespace
}  // namespace platform::fs
