/*
 * Drives the private-profile calls against real files under a temporary root and checks the bytes
 * on disk, the returned counts and the last error. Tests mostly plant content with WriteBytes,
 * pass the path as UTF-16 through Wide, and inspect the outcome with ReadBytes or ParseProfile, so
 * a write is judged by its bytes and not just by a read through the same calls. The later tests
 * turn to concurrency: turns taken under the root's "locks" folder, temporaries renamed over the
 * profile, the mode carried across, and peer processes that write while others write or read.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/error/last_error.h"
#include "platform/fs/paths.h"
#include "platform/fs/tests/other_user.h"
#include "platform/fs/tests/planted_entry.h"
#include "testing/peer_process.h"
#include "testing/stand_in_root.h"
#include "platform/ini/ini.h"
#include "platform/ini/profile_text.h"
#include "platform/text/codec.h"

namespace platform::ini {
namespace {

using korvo::testing::ScopedTempRoot;

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison with the expected text and not as an exception.
std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

// The stream is a temporary, closed at the end of the statement, so the bytes have reached the
// file before the next call reads it. An existing file is truncated in place and keeps its mode.
void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::u16string Wide(const std::filesystem::path& path) { return text::Utf8ToUtf16(path.string()); }

class ProfileCallsTest : public ::testing::Test {
 protected:
  // Only the path is prepared. The file does not exist until a test writes it, which the test of
  // file creation relies on.
  void SetUp() override { file_ = Wide(root_.path() / "tool.ini"); }

  std::filesystem::path FilePath() const { return root_.path() / "tool.ini"; }

  ScopedTempRoot root_;
  std::u16string file_;
};

struct StringCase {
  const char* rule;
  const char16_t* section;
  const char16_t* key;
  const char16_t* defaultValue;
  // Counted in UTF-16 units and including the terminator, so 5 leaves room for four characters.
  DWORD size;
  const char16_t* file;  // null: the test's tool.ini
  std::u16string expected;
  // Leaves out the terminator: "c:\logs" answers 7.
  DWORD expectedCount;
  DWORD expectedLastError;
};

constexpr char kToolIni[] =
    "[logDialogConfig]\r\n"
    "bplogIsRunning = 1\r\n"
    "logPath=\"c:\\logs\"\r\n"
    "long=abcdefghij\r\n"
    "[devToolsDialog]\r\n"
    "atConfig=\r\n";

// The ten characters of "abcdefghij" probe the capacity: 11 holds them and the terminator, 5 keeps
// "abcd" and answers 4, and 1 holds the terminator alone. A cut value still counts as success. An
// empty value is a find, with count 0 and ERROR_SUCCESS, while a missing key, section or file
// hands out the default with ERROR_FILE_NOT_FOUND. Defaults obey the same capacity, so "defaults"
// in 4 units becomes "def".
const StringCase kStringCases[] = {
    {"found, case ignored", u"LOGDIALOGCONFIG", u"BPLOGISRUNNING", u"0", 20, nullptr, u"1", 1, ERROR_SUCCESS},
    {"quotes dropped", u"logDialogConfig", u"logPath", u"", 80, nullptr, u"c:\\logs", 7, ERROR_SUCCESS},
    {"capacity N keeps N-1", u"logDialogConfig", u"long", u"", 5, nullptr, u"abcd", 4, ERROR_SUCCESS},
    {"exact fit", u"logDialogConfig", u"long", u"", 11, nullptr, u"abcdefghij", 10, ERROR_SUCCESS},
    {"capacity 1", u"logDialogConfig", u"long", u"", 1, nullptr, u"", 0, ERROR_SUCCESS},
    {"empty value is found", u"devToolsDialog", u"atConfig", u"dflt", 80, nullptr, u"", 0, ERROR_SUCCESS},
    {"missing key gives the default", u"logDialogConfig", u"none", u"dflt", 80, nullptr, u"dflt", 4,
     ERROR_FILE_NOT_FOUND},
    {"missing section gives the default", u"none", u"long", u"dflt", 80, nullptr, u"dflt", 4, ERROR_FILE_NOT_FOUND},
    {"default loses trailing blanks", u"none", u"k", u"d  ", 80, nullptr, u"d", 1, ERROR_FILE_NOT_FOUND},
    {"null default is empty", u"none", u"k", nullptr, 80, nullptr, u"", 0, ERROR_FILE_NOT_FOUND},
    {"default cut to capacity", u"none", u"k", u"defaults", 4, nullptr, u"def", 3, ERROR_FILE_NOT_FOUND},
    {"missing file gives the default", u"logDialogConfig", u"long", u"dflt", 80, u"missing.ini", u"dflt", 4,
     ERROR_FILE_NOT_FOUND},
};

TEST_F(ProfileCallsTest, ReadRules) {
  WriteBytes(FilePath(), kToolIni);
  for (const StringCase& test : kStringCases) {
    // Four guard units follow the capacity. For size 5 the buffer has 9 units, and index 5 must
    // still be '#' after the call.
    std::u16string buffer(test.size + 4, u'#');
    const std::u16string file = test.file != nullptr ? Wide(root_.path() / test.file) : file_;
    // No row expects 12345, so the call has to set the last error itself, on success as well as on
    // failure.
    error::SetLastError(12345);
    const DWORD count = GetPrivateProfileString(test.section, test.key, test.defaultValue, buffer.data(), test.size,
                                                file.c_str());
    // Taken before the checks below, whose own work could change the last error.
    const DWORD lastError = error::GetLastError();
    EXPECT_EQ(count, test.expectedCount) << test.rule;
    // Built from the pointer alone, so it stops at the first terminator and leaves out the '#'
    // filling behind it.
    EXPECT_EQ(std::u16string(buffer.c_str()), test.expected) << test.rule;
    EXPECT_EQ(lastError, test.expectedLastError) << test.rule;
    EXPECT_EQ(buffer[test.size], u'#') << test.rule << ": wrote past the capacity";
  }
}

// A missing folder is told apart from a missing file: the default comes back in both cases, but
// here the last error is ERROR_PATH_NOT_FOUND and not ERROR_FILE_NOT_FOUND.
TEST_F(ProfileCallsTest, MissingFolderGivesTheDefaultWithPathNotFound) {
  char16_t buffer[16];
  const std::u16string file = Wide(root_.path() / "no" / "tool.ini");
  EXPECT_EQ(GetPrivateProfileString(u"a", u"k", u"d", buffer, 16, file.c_str()), 1u);
  EXPECT_EQ(std::u16string(buffer), u"d");
  EXPECT_EQ(error::GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(ProfileCallsTest, NullNamesListSectionsOrKeysDoubleTerminated) {
  WriteBytes(FilePath(), kToolIni);
  char16_t buffer[64];
  DWORD count = GetPrivateProfileString(nullptr, nullptr, u"", buffer, 64, file_.c_str());
  // The count covers each name with its own terminator but not the closing one: 15 + 1 + 14 + 1 =
  // 31, so count + 1 takes in all 32 units. The lengths are given explicitly because a string
  // built from a bare pointer would end at the first name.
  EXPECT_EQ(std::u16string(buffer, count + 1), std::u16string(u"logDialogConfig\0devToolsDialog\0\0", 32));
  count = GetPrivateProfileString(u"LOGDIALOGCONFIG", nullptr, u"", buffer, 64, file_.c_str());
  // The section is asked for in capitals, yet the keys come back as the file spells them: 14 + 1 +
  // 7 + 1 + 4 + 1 = 28 units, and the closing terminator.
  EXPECT_EQ(std::u16string(buffer, count + 1), std::u16string(u"bplogIsRunning\0logPath\0long\0\0", 29));
  // Cut: the last name is cut and followed by two terminators; size - 2 is answered.
  count = GetPrivateProfileString(nullptr, nullptr, u"", buffer, 8, file_.c_str());
  // Of 8 units, two go to the terminators and six to "logDia". An answer of size - 2 is how a
  // caller recognises a cut list.
  EXPECT_EQ(count, 6u);
  EXPECT_EQ(std::u16string(buffer, 8), std::u16string(u"logDia\0\0", 8));
}

struct IntCase {
  const char* text;
  UINT expected;
};

TEST_F(ProfileCallsTest, IntReadsDecimalAndFallsBackToTheDefault) {
  // Digits are read up to the first other character, and a value without any gives 0, not the
  // default. A negative number wraps into UINT, so -7 is 4294967289, and 4294967297, which is 2^32
  // + 1, wraps to 1.
  const IntCase cases[] = {{"1", 1}, {" 42abc", 42}, {"-7", static_cast<UINT>(-7)}, {"+8", 8},
                           {"abc", 0}, {"\"12\"", 12}, {"", 0}, {"4294967297", 1}};
  for (const IntCase& test : cases) {
    WriteBytes(FilePath(), std::string("[s]\nk=") + test.text + "\n");
    EXPECT_EQ(GetPrivateProfileInt(u"S", u"K", 99, file_.c_str()), test.expected) << test.text;
  }
  // The default of 99 appears only when the key is missing. That is why the "abc" and empty rows
  // above expect 0.
  EXPECT_EQ(GetPrivateProfileInt(u"s", u"missing", 99, file_.c_str()), 99u);
  // A negative default wraps just as a negative value does: -3 comes back as 4294967293.
  EXPECT_EQ(GetPrivateProfileInt(u"s", u"k", -3, u"missing.ini"), static_cast<UINT>(-3));
}

TEST_F(ProfileCallsTest, WriteCreatesTheFileAndKeepsOtherLinesByteForByte) {
  // The file is not there yet, so this write makes both file and section, and a new file gets
  // "\r\n" line breaks.
  ASSERT_TRUE(WritePrivateProfileString(u"logDialogConfig", u"bplogIsRunning", u"1", file_.c_str()));
  EXPECT_EQ(ReadBytes(FilePath()), "[logDialogConfig]\r\nbplogIsRunning=1\r\n");

  // Uses bare "\n" breaks, a comment, odd blanks and an empty line, so that any rewriting of
  // untouched lines would show in the byte comparison.
  const std::string handWritten = "; kept\n[devToolsDialog]\natConfig = at  x \n\n[logDialogConfig]\nbplogIsRunning=1\n";
  WriteBytes(FilePath(), handWritten);
  ASSERT_TRUE(WritePrivateProfileString(u"LOGDIALOGCONFIG", u"bplogIsRunning", u"0", file_.c_str()));
  ASSERT_TRUE(WritePrivateProfileString(u"devToolsDialog", u"new", u"v", file_.c_str()));
  ASSERT_TRUE(WritePrivateProfileString(u"added", u"k", u"\"q\"", file_.c_str()));
  // The new key lands above the blank line that closes its section, the new section goes to the
  // end, and the written lines take up the file's own "\n" breaks.
  EXPECT_EQ(ReadBytes(FilePath()),
            "; kept\n[devToolsDialog]\natConfig = at  x \nnew=v\n\n[logDialogConfig]\nbplogIsRunning=0\n"
            "[added]\nk=\"q\"\n");
  char16_t buffer[8];
  // Quotes are stored as the caller gave them and dropped only on reading, so three characters on
  // disk come back as one.
  EXPECT_EQ(GetPrivateProfileString(u"added", u"k", u"", buffer, 8, file_.c_str()), 1u);
  EXPECT_EQ(std::u16string(buffer), u"q");

  std::set<std::string> names;
  // Lists the whole root, so a temporary left under whatever name fails the comparison.
  for (const auto& entry : std::filesystem::directory_iterator(root_.path())) {
    names.insert(entry.path().filename().string());
  }
  // The file lies in the stand-in root here, beside the root's own folder of writers' turns.
  EXPECT_EQ(names, (std::set<std::string>{"locks", "tool.ini"})) << "a temporary file was left behind";
  EXPECT_TRUE(std::filesystem::is_empty(root_.path() / "locks" / "profiles")) << "a lock file was left behind";
}

TEST_F(ProfileCallsTest, NullValueDeletesTheKeyAndNullKeyTheSection) {
  WriteBytes(FilePath(), "[a]\r\nk=1\r\nj=2\r\n[b]\r\nk=3\r\n");
  // Names match without regard to case for deletion too: "A" and "K" remove k=1 from [a], while
  // the k of [b] stays.
  ASSERT_TRUE(WritePrivateProfileString(u"A", u"K", nullptr, file_.c_str()));
  EXPECT_EQ(ReadBytes(FilePath()), "[a]\r\nj=2\r\n[b]\r\nk=3\r\n");
  // A null key removes the header together with the entries still under it.
  ASSERT_TRUE(WritePrivateProfileString(u"a", nullptr, nullptr, file_.c_str()));
  EXPECT_EQ(ReadBytes(FilePath()), "[b]\r\nk=3\r\n");
  // Deleting from a file that is not there succeeds and creates nothing.
  const std::u16string missing = Wide(root_.path() / "missing.ini");
  EXPECT_TRUE(WritePrivateProfileString(u"a", u"k", nullptr, missing.c_str()));
  EXPECT_FALSE(std::filesystem::exists(root_.path() / "missing.ini"));
}

TEST_F(ProfileCallsTest, RefusedWritesLeaveTheFileAsItWas) {
  WriteBytes(FilePath(), "[a]\nk=1\n");
  struct Refusal {
    const char* rule;
    const char16_t* section;
    const char16_t* key;
    const char16_t* value;
  };
  // Names and values become lines of the file. Written as it stands, the first value would end its
  // line and open a section of its own, with x=1 in it.
  const Refusal refusals[] = {
      {"line break in the value", u"a", u"k", u"1\r\n[evil]\r\nx=1"},
      {"line break in the key", u"a", u"k\nx", u"1"},
      {"line break in the section", u"a]\n[b", u"k", u"1"},
      {"no section", nullptr, u"k", u"1"},
  };
  for (const Refusal& test : refusals) {
    // Cleared for each row, so that an ERROR_INVALID_PARAMETER left by the row before cannot pass
    // for this one's.
    error::SetLastError(0);
    EXPECT_FALSE(WritePrivateProfileString(test.section, test.key, test.value, file_.c_str())) << test.rule;
    EXPECT_EQ(error::GetLastError(), ERROR_INVALID_PARAMETER) << test.rule;
  }
  // All three null only flushes, and answers FALSE as Windows does.
  EXPECT_FALSE(WritePrivateProfileString(nullptr, nullptr, nullptr, file_.c_str()));
  EXPECT_EQ(ReadBytes(FilePath()), "[a]\nk=1\n");

  // Renaming a new file over an old one needs write permission on the folder only, so a read-only
  // profile stays unwritten only if the call looks at the file's own permissions.
  std::filesystem::permissions(FilePath(), std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  EXPECT_FALSE(WritePrivateProfileString(u"a", u"k", u"2", file_.c_str())) << "a read-only file is not written";
  EXPECT_EQ(error::GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(ReadBytes(FilePath()), "[a]\nk=1\n");

  // A write makes the file and the section but not the folder: a missing one fails with
  // ERROR_PATH_NOT_FOUND.
  const std::u16string noFolder = Wide(root_.path() / "no" / "tool.ini");
  EXPECT_FALSE(WritePrivateProfileString(u"a", u"k", u"1", noFolder.c_str()));
  EXPECT_EQ(error::GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(ProfileCallsTest, NameWithoutFolderLiesInTheWindowsFolder) {
  ASSERT_TRUE(WritePrivateProfileString(u"s", u"k", u"v", u"korvo-test.ini"));
  const std::filesystem::path expected = fs::KnownFolderPath(fs::KnownFolder::kWindows) / "korvo-test.ini";
  EXPECT_EQ(ReadBytes(expected), "[s]\r\nk=v\r\n");
  char16_t buffer[4];
  // Asks in capitals for the file written in lower case above. Both spellings must reach the same
  // file, even where the file system tells case apart.
  EXPECT_EQ(GetPrivateProfileString(u"s", u"k", u"", buffer, 4, u"KORVO-TEST.INI"), 1u);
}

// Writers in two processes take turns: neither loses the other's keys between its read and its
// rename.
TEST_F(ProfileCallsTest, WritersInTwoProcessesLoseNothing) {
  constexpr int kKeysEach = 150;
  std::vector<std::unique_ptr<korvo::testing::PeerProcess>> writers;
  // Both writers are started before either is waited for, so their writes can overlap. One adds
  // keys that begin with "a", the other with "b", all to the same file.
  for (const char* prefix : {"a", "b"}) {
    writers.push_back(std::make_unique<korvo::testing::PeerProcess>(
        "platform_ini_writer", std::vector<std::string>{FilePath().string(), std::to_string(kKeysEach), prefix},
        korvo::testing::PeerOptions().PipedOutput(true)));
  }
  for (auto& writer : writers) {
    // The output is drained before Wait, since a child that blocks on a full pipe would never
    // exit. It also serves as the message if the exit code is not 0.
    const std::string output = writer->ReadToEnd();
    ASSERT_EQ(writer->Wait(), 0) << output;
  }
  const std::string written = ReadBytes(FilePath());
  const auto lines = ParseProfile(written);
  int missing = 0;
  for (const char* prefix : {"a", "b"}) {
    for (int i = 1; i <= kKeysEach; ++i) {
      const std::string key = prefix + std::to_string(i);
      // Keys run from a1 to a150 and from b1 to b150, each holding its own number. The empty
      // fallback matches no number, so a lost key and a wrong value both count as missing.
      if (FindValue(lines, "keys", key).value_or("") != std::to_string(i)) ++missing;
    }
  }
  EXPECT_EQ(missing, 0) << "of " << 2 * kKeysEach << " keys";
  // Together with the check above, 300 names mean that the section holds the expected keys and no
  // others.
  EXPECT_EQ(KeyNames(lines, "keys").size(), 2u * kKeysEach);
}

// A write keeps the mode of the file it replaces: a private file stays private.
TEST_F(ProfileCallsTest, WriteKeepsTheModeOfTheFile) {
  // None of these is 0644, the usual mode of a new file under umask 022, so a replacement made
  // with default permissions would be noticed.
  for (const mode_t mode : {0600, 0640, 0604}) {
    SCOPED_TRACE(mode);
    WriteBytes(FilePath(), "[a]\nk=1\n");
    // Set by chmod, which the umask does not touch, unlike the mode given when a file is created.
    ASSERT_EQ(chmod(FilePath().c_str(), mode), 0);
    ASSERT_TRUE(WritePrivateProfileString(u"a", u"k", u"2", file_.c_str()));
    EXPECT_EQ(ReadBytes(FilePath()), "[a]\nk=2\n");
    struct stat info {};
    ASSERT_EQ(stat(FilePath().c_str(), &info), 0);
    // The mask drops the file type bits, which st_mode carries beside the permissions.
    EXPECT_EQ(info.st_mode & 07777, mode);
  }
  // A new file gets what an ordinary create gives it.
  const mode_t mask = umask(022);
  umask(mask);
  const std::filesystem::path fresh = root_.path() / "fresh.ini";
  ASSERT_TRUE(WritePrivateProfileString(u"a", u"k", u"1", Wide(fresh).c_str()));
  struct stat info {};
  ASSERT_EQ(stat(fresh.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0666 & ~mask);
}

// A writer killed between making its temporary and renaming it leaves the temporary behind: it
// never stops a later write (whatever its name), and the next write removes the ones it knows as
// a dead writer's. A temporary that a live writer still holds stays.
TEST_F(ProfileCallsTest, TemporariesOfKilledWritersNeverStopAWrite) {
  WriteBytes(FilePath(), "[a]\nk=1\n");
  // This one and the next follow the same name pattern and differ only in the lock taken below, so
  // the lock alone decides which of them is removed.
  const std::string stale = FilePath().string() + ".tmp~Ab3xYz";
  const std::string held = FilePath().string() + ".tmp~Held00";
  WriteBytes(stale, "[a]\nk=half");
  WriteBytes(held, "[a]\nk=");
  // flock works on a descriptor opened for reading, even for an exclusive lock. The lock lasts as
  // long as this descriptor, so it must stay open until the checks are done.
  const int holder = open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  // What an earlier build named its temporaries after: the process id and a count.
  for (int n = 0; n < 200; ++n) {
    // Uses this process's own id, because the write below runs in this process: a writer choosing
    // such names and insisting on a new file would run into 200 taken ones.
    WriteBytes(FilePath().string() + "." + std::to_string(getpid()) + "-" + std::to_string(n) + ".tmp", "");
  }
  ASSERT_TRUE(WritePrivateProfileString(u"a", u"k", u"2", file_.c_str())) << error::GetLastError();
  EXPECT_EQ(ReadBytes(FilePath()), "[a]\nk=2\n");
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(held));
  close(holder);
}

// The writers' turn is taken in the user's own folder of the stand-in root: nothing another user
// makes beside the profile in a folder shared with them (as /tmp is) under the name a lock file
// there would have (a file, a FIFO, a link, a link to a missing name) blocks the user's writes,
// and what they made is left as it was.
TEST_F(ProfileCallsTest, NothingAnotherUserMakesBesideTheFileBlocksAWrite) {
  // The test needs a second user and a folder shared with that user. Where the machine cannot
  // provide them it is skipped with the reason, not failed.
  if (const std::string why = fs::testing::OtherUserUnavailable(); !why.empty()) GTEST_SKIP() << why;
  std::filesystem::path shared;
  if (const std::string why = fs::testing::MakeSharedFolder(root_.path(), &shared); !why.empty()) GTEST_SKIP() << why;
  const std::filesystem::path elsewhere = root_.path() / "elsewhere";
  WriteBytes(elsewhere, "keep");
  int n = 0;
  for (const fs::testing::Planted what : fs::testing::kEveryPlant) {
    SCOPED_TRACE(fs::testing::PlantedText(what));
    // A new number for each plant gives it its own profile and lock name, such as tool0.ini and
    // tool0.ini.lock, so no round meets the leftovers of another.
    const std::filesystem::path profile = shared / ("tool" + std::to_string(n++) + ".ini");
    WriteBytes(profile, "[a]\nk=1\n");
    ASSERT_EQ(chmod(profile.c_str(), 0600), 0);
    const std::string lock = profile.filename().string() + ".lock";
    ASSERT_TRUE(fs::testing::PlantAsOtherUser(shared, lock, what, elsewhere));
    struct stat before {};
    // lstat looks at the planted entry itself. stat would follow a link, and would fail on one
    // whose target is missing.
    ASSERT_EQ(lstat((shared / lock).c_str(), &before), 0);
    EXPECT_TRUE(WritePrivateProfileString(u"a", u"k", u"2", Wide(profile).c_str())) << error::GetLastError();
    EXPECT_EQ(ReadBytes(profile), "[a]\nk=2\n");
    struct stat after {};
    ASSERT_EQ(lstat((shared / lock).c_str(), &after), 0);
    // The same inode means that the entry was not removed and made anew, and the same mode that
    // its permissions were not changed.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
  }
  // Still "keep" after every round, so no write went through a planted link into this file.
  EXPECT_EQ(ReadBytes(elsewhere), "keep");
  EXPECT_FALSE(std::filesystem::exists(elsewhere.string() + ".new"));
}

// Where no turn can be had (the stand-in root's lock folder is not a folder), the write is
// refused, the file stays as it was, and standard error names the folder and what is wrong.
TEST_F(ProfileCallsTest, AWriteWithoutATurnIsRefusedAndToldWhy) {
  WriteBytes(FilePath(), "[a]\nk=1\n");
  // A plain file now holds the name of the lock folder, so the folder can be neither used nor
  // created.
  WriteBytes(root_.path() / "locks", "");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(WritePrivateProfileString(u"a", u"k", u"2", file_.c_str()));
  // Capturing ends before the checks, so that their own failure messages reach standard error
  // again.
  const std::string told = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(error::GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(ReadBytes(FilePath()), "[a]\nk=1\n");
  EXPECT_NE(told.find("no writer's turn can be taken: refusing folder " + (root_.path() / "locks").string() +
                      ": it is not a folder"),
            std::string::npos)
      << told;
}

// Whether a write changes anything is known before the writers' turn is taken: where no turn can
// be taken (here the stand-in root's lock folder is a file, which stops root as well), a write
// that changes nothing still succeeds, and one that would change the file is refused and changes
// nothing.
TEST_F(ProfileCallsTest, WritesThatChangeNothingNeedNoTurn) {
  WriteBytes(FilePath(), "[a]\nk=1\n");
  struct Case {
    const char* what;
    const char* file;
    const char16_t* section;
    const char16_t* key;
    const char16_t* value;
    BOOL expected;
    DWORD lastError;
  };
  // The rows come in pairs that differ in little: writing k=1 over k=1 changes nothing and
  // succeeds, while k=2 needs a turn and is refused. Deleting a key counts as a change only if the
  // file holds it, and a missing file counts as one without keys.
  const Case cases[] = {
      {"the value it holds", "tool.ini", u"a", u"k", u"1", 1, ERROR_SUCCESS},
      {"deleting a key it lacks", "tool.ini", u"a", u"none", nullptr, 1, ERROR_SUCCESS},
      {"deleting a section it lacks", "tool.ini", u"none", nullptr, nullptr, 1, ERROR_SUCCESS},
      {"deleting a key from a missing file", "missing.ini", u"a", u"k", nullptr, 1, ERROR_SUCCESS},
      {"deleting a section from a missing file", "missing.ini", u"a", nullptr, nullptr, 1, ERROR_SUCCESS},
      {"a new value", "tool.ini", u"a", u"k", u"2", 0, ERROR_ACCESS_DENIED},
      {"deleting a key it holds", "tool.ini", u"a", u"k", nullptr, 0, ERROR_ACCESS_DENIED},
      {"a key in a missing file", "missing.ini", u"a", u"k", u"1", 0, ERROR_ACCESS_DENIED},
  };
  WriteBytes(root_.path() / "locks", "");
  for (const Case& test : cases) {
    const std::filesystem::path file = root_.path() / test.file;
    // A write that changes nothing must still set ERROR_SUCCESS and not leave the last error as it
    // found it.
    error::SetLastError(12345);
    EXPECT_EQ(WritePrivateProfileString(test.section, test.key, test.value, Wide(file).c_str()), test.expected)
        << test.what;
    EXPECT_EQ(error::GetLastError(), test.lastError) << test.what;
  }
  EXPECT_EQ(ReadBytes(FilePath()), "[a]\nk=1\n");
  EXPECT_FALSE(std::filesystem::exists(root_.path() / "missing.ini"));
}

// The payload value the writer program puts in for write i: "<i>:<filler>:<i>".
bool WholePayload(const std::string& value, int* number) {
  // For write 3 the text is "3:", then 1000 + 3 * 9000 = 28000 times 'd', then ":3". The number
  // stands at both ends, so a value cut short or mixed from two writes fails one of the checks.
  const std::size_t first = value.find(':');
  const std::size_t last = value.rfind(':');
  // A single colon is found by both searches and leaves no second end to compare.
  if (first == std::string::npos || last == first) return false;
  const std::string head = value.substr(0, first);
  if (head != value.substr(last + 1)) return false;
  *number = std::stoi(head);
  // The length moves between 1000 and 55000 with the number, so successive writes change the size
  // of the file and not just its letters.
  const std::size_t filler = static_cast<std::size_t>(1000 + (*number % 7) * 9000);
  return last - first - 1 == filler &&
         value.substr(first + 1, filler) == std::string(filler, static_cast<char>('a' + *number % 26));
}

TEST_F(ProfileCallsTest, PollingProcessNeverSeesATornFileWhileAnotherWrites) {
  constexpr int kWrites = 300;
  // The payload sits between two small sections, so a partly written file would lack [tail] or
  // part of the payload. "0::0" has no filler and would fail WholePayload, which is why the loop
  // accepts it separately.
  WriteBytes(FilePath(), "[head]\r\nfirst=1\r\n[poll]\r\npayload=0::0\r\n[tail]\r\nlast=1\r\n");
  korvo::testing::PeerProcess writer("platform_ini_writer", {FilePath().string(), std::to_string(kWrites)},
                                     korvo::testing::PeerOptions().PipedOutput(true));

  std::set<int> seen;
  int polls = 0;
  // Bounds the polling if the writer never reports that it is done.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  // The longest payload has 55000 filler characters and a few for its ends, so no read here is cut
  // by the capacity and taken for a torn one.
  std::vector<char16_t> buffer(70000);
  while (std::chrono::steady_clock::now() < limit) {
    ++polls;
    // Each read takes the file whole: the profile call must find the first and the last section
    // and a payload whose two ends agree with its length.
    ASSERT_EQ(GetPrivateProfileString(u"tail", u"last", u"torn", buffer.data(), 8, file_.c_str()), 1u)
        << "poll " << polls << ": tail missing";
    ASSERT_EQ(GetPrivateProfileString(u"head", u"first", u"torn", buffer.data(), 8, file_.c_str()), 1u)
        << "poll " << polls << ": head missing";
    const DWORD count = GetPrivateProfileString(u"poll", u"payload", u"", buffer.data(),
                                                static_cast<DWORD>(buffer.size()), file_.c_str());
    const std::string payload = text::Utf16ToUtf8(std::u16string_view(buffer.data(), count));
    int number = -1;
    ASSERT_TRUE(payload == "0::0" || WholePayload(payload, &number))
        << "poll " << polls << " read a torn payload of " << payload.size() << " bytes";
    // The starting payload leaves number at -1, so it is never counted as a write seen in
    // progress.
    seen.insert(number);
    // The key is missing at first and reads as 0. Once the writer has set it to 1 there is nothing
    // left to race with.
    if (GetPrivateProfileInt(u"tail", u"done", 0, file_.c_str()) == 1) break;
  }
  const std::string output = writer.ReadToEnd();
  ASSERT_EQ(writer.Wait(), 0) << output;
  // Asked again because the loop also ends when the time limit passes.
  EXPECT_EQ(GetPrivateProfileInt(u"tail", u"done", 0, file_.c_str()), 1u) << "the writer did not finish in time";
  bool sawAWriteInProgress = false;
  // Only numbers from 1 to 299 count: they show a read between the first write and the last, which
  // the starting and the final payload do not.
  for (const int number : seen) sawAWriteInProgress = sawAWriteInProgress || (number > 0 && number < kWrites);
  EXPECT_TRUE(sawAWriteInProgress) << "the poller never read while the writer was at work: nothing was proved";
  const std::string finalText = ReadBytes(FilePath());
  const auto lines = ParseProfile(finalText);
  // The last of the 300 writes must be the one that stays. Four characters are enough to tell it
  // from the others.
  EXPECT_EQ(Unquoted(FindValue(lines, "poll", "payload").value_or("")).substr(0, 4), "300:");
}

}  // namespace
}  // namespace platform::ini
