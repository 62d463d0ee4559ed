/*
 * Checks the errno translation, the per-thread last error and the message texts against tables of
 * expected values. The errno table drives FromErrno alone, while the LastError tests go through
 * the stored value, setting it either from errno or directly and reading it back. The message
 * table compares exact text in UTF-16 and UTF-8, and the final test checks only the form of the
 * text, for a longer list of codes. Each loop streams the failing entry's name or code, since the
 * assertion line is the same for all rows.
 */
#include "platform/error/last_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

namespace platform::error {
namespace {

// The name is kept as text because the errno macros expand to plain numbers, which would make a
// failure hard to trace to its row.
struct ErrnoCase {
  int errnoValue;
  const char* name;
  DWORD expected;
};

// On Linux EAGAIN and EWOULDBLOCK are the same number, as are EOPNOTSUPP and ENOTSUP, so the rows
// of each pair must expect the same code.
constexpr ErrnoCase kErrnoCases[] = {
    {0, "0", ERROR_SUCCESS},
    {ENOENT, "ENOENT", ERROR_FILE_NOT_FOUND},
    {ENOTDIR, "ENOTDIR", ERROR_PATH_NOT_FOUND},
    {EMFILE, "EMFILE", ERROR_TOO_MANY_OPEN_FILES},
    {ENFILE, "ENFILE", ERROR_TOO_MANY_OPEN_FILES},
    {EACCES, "EACCES", ERROR_ACCESS_DENIED},
    {EPERM, "EPERM", ERROR_ACCESS_DENIED},
    {EROFS, "EROFS", ERROR_ACCESS_DENIED},
    {EISDIR, "EISDIR", ERROR_ACCESS_DENIED},
    {EBADF, "EBADF", ERROR_INVALID_HANDLE},
    {ENOMEM, "ENOMEM", ERROR_NOT_ENOUGH_MEMORY},
    {EBUSY, "EBUSY", ERROR_SHARING_VIOLATION},
    {ETXTBSY, "ETXTBSY", ERROR_SHARING_VIOLATION},
    {EAGAIN, "EAGAIN", ERROR_BUSY},
    {EWOULDBLOCK, "EWOULDBLOCK", ERROR_BUSY},
    {EEXIST, "EEXIST", ERROR_ALREADY_EXISTS},
    {ENOSPC, "ENOSPC", ERROR_DISK_FULL},
    {EINVAL, "EINVAL", ERROR_INVALID_PARAMETER},
    {ENAMETOOLONG, "ENAMETOOLONG", ERROR_FILENAME_EXCED_RANGE},
    {ENOTEMPTY, "ENOTEMPTY", ERROR_DIR_NOT_EMPTY},
    {EPIPE, "EPIPE", ERROR_BROKEN_PIPE},
    {ETIMEDOUT, "ETIMEDOUT", ERROR_TIMEOUT},
    {ENOSYS, "ENOSYS", ERROR_NOT_SUPPORTED},
    {EOPNOTSUPP, "EOPNOTSUPP", ERROR_NOT_SUPPORTED},
    {ENOTSUP, "ENOTSUP", ERROR_NOT_SUPPORTED},
    {EILSEQ, "EILSEQ", ERROR_NO_UNICODE_TRANSLATION},
    {EFAULT, "EFAULT", ERROR_NOACCESS},
    {ENODEV, "ENODEV", ERROR_FILE_NOT_FOUND},
    {ENOTTY, "ENOTTY", ERROR_INVALID_FUNCTION},
    {EINTR, "EINTR", ERROR_OPERATION_ABORTED},
    {ERANGE, "ERANGE", ERROR_INSUFFICIENT_BUFFER},
    // Unmapped values, including ones no errno will ever have, are a general failure.
    {EIO, "EIO", ERROR_GEN_FAILURE},
    {EXDEV, "EXDEV", ERROR_GEN_FAILURE},
    {-1, "-1", ERROR_GEN_FAILURE},
    {100000, "100000", ERROR_GEN_FAILURE},
};

TEST(FromErrno, MapsEachErrnoToItsWin32Number) {
  for (const ErrnoCase& c : kErrnoCases) {
    EXPECT_EQ(FromErrno(c.errnoValue), c.expected) << c.name;
  }
}

TEST(LastError, SetFromErrnoStoresAndReturnsTheWin32Number) {
  // Set immediately before the call, because a library call in between could overwrite errno.
  errno = ENOENT;
  EXPECT_EQ(SetLastErrorFromErrno(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  SetLastError(ERROR_IO_PENDING);
  EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
}

TEST(LastError, EachThreadHasItsOwn) {
  SetLastError(ERROR_ACCESS_DENIED);
  // 12345 is none of the codes expected below, so a value the thread failed to assign cannot pass
  // for a right answer.
  DWORD seenAtStart = 12345;
  DWORD seenAfterSet = 12345;
  std::thread other([&] {
    seenAtStart = GetLastError();
    SetLastError(ERROR_INVALID_PARAMETER);
    seenAfterSet = GetLastError();
  });
  // The join must come before the checks: it orders the thread's writes to the two locals before
  // the reads here, which no lock protects.
  other.join();
  // The new thread starts at 0 rather than inheriting this thread's 5, and its own 87 leaves that
  // 5 in place.
  EXPECT_EQ(seenAtStart, ERROR_SUCCESS);
  EXPECT_EQ(seenAfterSet, ERROR_INVALID_PARAMETER);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

struct MessageCase {
  DWORD code;
  const char16_t* expected;
};

// The largest DWORD guards the number's formatting: printed as signed it would come out as -1
// instead of 4294967295.
constexpr MessageCase kMessageCases[] = {
    {ERROR_SUCCESS, u"The operation completed successfully.\r\n"},
    {ERROR_FILE_NOT_FOUND, u"The system cannot find the file specified.\r\n"},
    {ERROR_PATH_NOT_FOUND, u"The system cannot find the path specified.\r\n"},
    {ERROR_ACCESS_DENIED, u"Access is denied.\r\n"},
    {ERROR_INVALID_HANDLE, u"The handle is invalid.\r\n"},
    {ERROR_SHARING_VIOLATION, u"The process cannot access the file because it is being used by another process.\r\n"},
    {ERROR_FILE_EXISTS, u"The file exists.\r\n"},
    {ERROR_INVALID_PARAMETER, u"The parameter is incorrect.\r\n"},
    {ERROR_ALREADY_EXISTS, u"Cannot create a file when that file already exists.\r\n"},
    {ERROR_TIMEOUT, u"This operation returned because the timeout period expired.\r\n"},
    {ERROR_GEN_FAILURE, u"A device attached to the system is not functioning.\r\n"},
    {ERROR_WAIT_TIMEOUT, u"The wait operation timed out.\r\n"},
    // Codes nobody listed get a fallback that still names the number.
    {4242, u"Unknown error 4242.\r\n"},
    {0xFFFFFFFFu, u"Unknown error 4294967295.\r\n"},
};

TEST(MessageText, GivesTheSystemTextInBothWidths) {
  for (const MessageCase& c : kMessageCases) {
    EXPECT_EQ(MessageText(c.code), c.expected) << c.code;
    // Narrowing unit by unit gives valid UTF-8 only for ASCII, so a row with any other character
    // would need a real conversion here.
    const std::u16string wide = c.expected;
    EXPECT_EQ(MessageTextUtf8(c.code), std::string(wide.begin(), wide.end())) << c.code;
  }
}

TEST(MessageText, EveryDeclaredCodeHasASentence) {
  // Kept by hand: a code is checked only when it is listed here, so a new constant needs its own
  // entry.
  const DWORD declared[] = {
      ERROR_SUCCESS, ERROR_INVALID_FUNCTION, ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND,
      ERROR_TOO_MANY_OPEN_FILES, ERROR_ACCESS_DENIED, ERROR_INVALID_HANDLE, ERROR_NOT_ENOUGH_MEMORY,
      ERROR_OUTOFMEMORY, ERROR_WRITE_PROTECT, ERROR_NOT_READY, ERROR_GEN_FAILURE, ERROR_SHARING_VIOLATION,
      ERROR_LOCK_VIOLATION, ERROR_HANDLE_EOF, ERROR_NOT_SUPPORTED, ERROR_FILE_EXISTS, ERROR_INVALID_PARAMETER,
      ERROR_BROKEN_PIPE, ERROR_DISK_FULL, ERROR_INSUFFICIENT_BUFFER, ERROR_INVALID_NAME, ERROR_MOD_NOT_FOUND,
      ERROR_PROC_NOT_FOUND, ERROR_DIR_NOT_EMPTY, ERROR_BUSY, ERROR_ALREADY_EXISTS, ERROR_FILENAME_EXCED_RANGE,
      ERROR_WAIT_TIMEOUT, ERROR_NO_MORE_ITEMS, ERROR_NOT_OWNER, ERROR_TOO_MANY_POSTS, ERROR_OPERATION_ABORTED,
      ERROR_IO_INCOMPLETE, ERROR_IO_PENDING, ERROR_NOACCESS, ERROR_INVALID_FLAGS, ERROR_SERVICE_DOES_NOT_EXIST,
      ERROR_NO_UNICODE_TRANSLATION, ERROR_INVALID_WINDOW_HANDLE, ERROR_TIMEOUT,
  };
  for (DWORD code : declared) {
    const std::string text = MessageTextUtf8(code);
    // With position 0, rfind can match only at the very start, making this a prefix test. It is
    // needed because the fallback text also ends in ".\r\n" and would pass the ending check.
    EXPECT_EQ(text.rfind("Unknown error", 0), std::string::npos) << code;
    // Guards the subtraction below, which would wrap around for a text under three characters and
    // make substr throw. Four also demands at least one character before the ending.
    ASSERT_GE(text.size(), 4u) << code;
    EXPECT_EQ(text.substr(text.size() - 3), ".\r\n") << code;
  }
}

}  // namespace
}  // namespace platform::error
