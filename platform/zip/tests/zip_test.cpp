/*
 * Checks making an empty archive, adding and moving files, matching patterns and unpacking, on
 * real files in the fixture's work folder. Archives made here are read back by python3 and unzip,
 * so an error shared by the module's own writer and reader would still show. Archives to unpack
 * come from python3 scripts instead, as they need links, paths that leave the target and false
 * sizes. For a refused unpack the tests look at the error and also at what is left on disk. Tests
 * that add files call CreateEmptyArchive first, and AddFiles then fills that archive.
 */
#include "platform/zip/zip.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text/codec.h"
#include "platform/zip/tests/test_folder.h"
#include "testing/peer_process.h"

namespace platform::zip {
namespace {

using korvo::testing::ProgramResult;
using korvo::testing::RunProgram;

using test_files::ReadFileText;
using test_files::WriteFileText;

// Prints "name=content" per entry, as python3's zipfile reads the archive, after its CRC check.
constexpr const char* kListArchive = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    bad = z.testzip()
    if bad: sys.exit("bad entry " + bad)
    for n in sorted(z.namelist()): print(n + "=" + z.read(n).decode())
)";

using ZipTest = test_files::WorkFolderTest;

TEST_F(ZipTest, EmptyArchiveIsTheBareEndRecordAndReplacesAFile) {
  const std::filesystem::path archive = folder_ / "empty.zip";
  // Longer than the end record on purpose: an overwrite that did not truncate would leave x's
  // behind and fail the byte comparison.
  WriteFileText(archive, std::string(1000, 'x'));
  ASSERT_TRUE(CreateEmptyArchive(archive).ok());
  const std::string bytes = ReadFileText(archive);
  // With no entries and no comment, the counts, sizes, offsets and comment length in the end
  // record are all zero, so only the four signature bytes differ from zero.
  std::string expected(kEmptyArchiveSize, '\0');
  expected.replace(0, 4, "PK\x05\x06");
  EXPECT_EQ(bytes, expected);
  const ProgramResult listed = RunProgram({"python3", "-c", kListArchive, archive.string()});
  EXPECT_EQ(listed.exitCode, 0) << listed.output;
  EXPECT_EQ(listed.output, "");
}

TEST_F(ZipTest, CopiedFilesReadBackWithPythonAndUnzip) {
  const std::filesystem::path archive = folder_ / "trace.zip";
  WriteFileText(folder_ / "a.log", "first & <log>");
  WriteFileText(folder_ / "b.log", std::string(100000, 'b'));
  ASSERT_TRUE(CreateEmptyArchive(archive).ok());
  const Result added = AddFiles(archive, {folder_ / "a.log", folder_ / "b.log"}, false);
  ASSERT_TRUE(added.ok()) << added.reason;

  const ProgramResult listed = RunProgram({"python3", "-c", kListArchive, archive.string()});
  ASSERT_EQ(listed.exitCode, 0) << listed.output;
  // The script prints entries sorted by name with a newline after each, so the whole output can be
  // compared. Its testzip call has already checked the CRCs by then and would have made the exit
  // code nonzero.
  EXPECT_EQ(listed.output, "a.log=first & <log>\nb.log=" + std::string(100000, 'b') + "\n");
  const ProgramResult tested = RunProgram({"unzip", "-t", archive.string()});
  EXPECT_EQ(tested.exitCode, 0) << tested.output;
  EXPECT_NE(tested.output.find("No errors detected"), std::string::npos) << tested.output;
  EXPECT_TRUE(std::filesystem::exists(folder_ / "a.log"));

  // Adding a file of the same name again replaces its entry.
  WriteFileText(folder_ / "a.log", "second");
  ASSERT_TRUE(AddFiles(archive, {folder_ / "a.log"}, false).ok());
  const ProgramResult relisted = RunProgram({"python3", "-c", kListArchive, archive.string()});
  // "a.log=second" and its newline are 13 characters, and sorting puts a.log first. The cut leaves
  // the 100,000 b's of b.log out of the comparison.
  EXPECT_EQ(relisted.output.substr(0, 13), "a.log=second\n") << relisted.output;
}

// The archive's own record of each entry's deflate level (flag bits 1 and 2: 0 the usual level,
// 2 the slowest), beside what the zip tool writes at -6 for the same file.
TEST_F(ZipTest, EntriesAreDeflatedAtTheUsualLevelAsTheZipToolDoes) {
  constexpr const char* kListMethods = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for i in z.infolist(): print(i.filename, i.compress_type, i.flag_bits & 6)
)";
  const std::filesystem::path archive = folder_ / "levels.zip";
  const std::filesystem::path tool = folder_ / "tool.zip";
  WriteFileText(folder_ / "trace.log", std::string(50000, 't'));
  ASSERT_TRUE(CreateEmptyArchive(archive).ok());
  ASSERT_TRUE(AddFiles(archive, {folder_ / "trace.log"}, false).ok());
  // The -j option drops the folder from the stored name, so both archives list the entry as plain
  // "trace.log" and the two outputs can be compared as text.
  ASSERT_EQ(RunProgram({"zip", "-6", "-q", "-j", tool.string(), (folder_ / "trace.log").string()}).exitCode, 0);

  const ProgramResult ours = RunProgram({"python3", "-c", kListMethods, archive.string()});
  const ProgramResult theirs = RunProgram({"python3", "-c", kListMethods, tool.string()});
  ASSERT_EQ(ours.exitCode, 0) << ours.output;
  // Method 8 is deflate. The mask 6 keeps flag bits 1 and 2 alone, so other flags, such as the one
  // for UTF-8 names, cannot upset the comparison.
  EXPECT_EQ(ours.output, "trace.log 8 0\n");
  EXPECT_EQ(ours.output, theirs.output);
}

TEST_F(ZipTest, MoveDeletesSourcesOnlyOnceTheArchiveIsWritten) {
  const std::filesystem::path archive = folder_ / "moved.zip";
  WriteFileText(folder_ / "one.txt", "1");
  WriteFileText(folder_ / "two.txt", "2");
  ASSERT_TRUE(CreateEmptyArchive(archive).ok());

  // A missing file fails the whole call: the archive and the other sources stay as they were.
  const Result missing = AddFiles(archive, {folder_ / "one.txt", folder_ / "gone.txt"}, true);
  EXPECT_EQ(missing.error, ERROR_FILE_NOT_FOUND);
  EXPECT_NE(missing.reason.find("gone.txt"), std::string::npos) << missing.reason;
  EXPECT_TRUE(std::filesystem::exists(folder_ / "one.txt"));
  EXPECT_EQ(std::filesystem::file_size(archive), kEmptyArchiveSize);

  // Uses the same archive again, which works only because the failed call left it a valid empty
  // one.
  const Result moved = AddFiles(archive, {folder_ / "one.txt", folder_ / "two.txt"}, true);
  ASSERT_TRUE(moved.ok()) << moved.reason;
  EXPECT_FALSE(std::filesystem::exists(folder_ / "one.txt"));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "two.txt"));
  const ProgramResult listed = RunProgram({"python3", "-c", kListArchive, archive.string()});
  EXPECT_EQ(listed.output, "one.txt=1\ntwo.txt=2\n") << listed.output;

  // An empty list leaves the empty archive in place.
  ASSERT_TRUE(CreateEmptyArchive(archive).ok());
  EXPECT_TRUE(AddFiles(archive, {}, true).ok());
  EXPECT_EQ(std::filesystem::file_size(archive), kEmptyArchiveSize);
}

TEST_F(ZipTest, PatternsMatchFilesLikeWindows) {
  for (const char* name : {"Trace1.LOG", "trace2.log", "notes.txt", "README"}) {
    WriteFileText(folder_ / name, name);
  }
  // A folder whose name fits "*.log", to show that MatchFiles returns files and not folders.
  std::filesystem::create_directories(folder_ / "folder.log");
  const std::string base = folder_.string() + "/";
  struct Case {
    std::string pattern;
    std::vector<std::string> names;
  };
  // The names are compared in order, so MatchFiles must return them sorted by byte value, with
  // capitals before small letters: README, Trace1.LOG, notes.txt, trace2.log. As on Windows, "*.*"
  // also takes README, which has no dot.
  const Case cases[] = {
      {"*.log", {"Trace1.LOG", "trace2.log"}},  // case ignored, the folder left out
      {"TRACE?.log", {"Trace1.LOG", "trace2.log"}},
      {"*.*", {"README", "Trace1.LOG", "notes.txt", "trace2.log"}},
      {"*.zip", {}},
  };
  for (const Case& test : cases) {
    std::vector<std::string> names;
    for (const std::filesystem::path& path : MatchFiles(text::Utf8ToUtf16(base + test.pattern))) {
      EXPECT_EQ(path.parent_path(), folder_);
      names.push_back(path.filename().string());
    }
    EXPECT_EQ(names, test.names) << test.pattern;
  }
  // The folder part is a Windows path text.
  std::string windowsPattern = base + "*.txt";
  // Turns the slashes of the folder part into backslashes too, so the pattern reaches notes.txt
  // only if the whole path is translated and not just its last part.
  for (char& unit : windowsPattern) {
    if (unit == '/') unit = '\\';
  }
  EXPECT_EQ(MatchFiles(text::Utf8ToUtf16(windowsPattern)).size(), 1u);
}

// Writes an archive with python3's zipfile: each entry is "name=content", or "link:name=target"
// for a symbolic link entry.
void MakeArchive(const std::filesystem::path& archive, const std::vector<std::string>& entries) {
  // Entries follow the archive path, so the script sees them from argv[2] on. Each is split at its
  // first "=", so content may hold more of them but a name may not. "images/=" gives a folder
  // entry with no content. A link entry needs system 3 (Unix) and the mode in the upper 16 bits of
  // the attributes, where 0o120000 marks a symbolic link; its content is the link's target.
  std::vector<std::string> command = {"python3", "-c", R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    for entry in sys.argv[2:]:
        name, content = entry.split("=", 1)
        if name.startswith("link:"):
            info = zipfile.ZipInfo(name[5:])
            info.create_system = 3
            info.external_attr = 0o120777 << 16
            z.writestr(info, content)
        else:
            z.writestr(zipfile.ZipInfo(name), content)
)",
                                      archive.string()};
  command.insert(command.end(), entries.begin(), entries.end());
  const ProgramResult made = RunProgram(command);
  // A fatal assertion needs a function that returns void, and it ends this helper alone, not the
  // test that called it.
  ASSERT_EQ(made.exitCode, 0) << made.output;
}

TEST_F(ZipTest, UnpacksFoldersAndFiles) {
  const std::filesystem::path archive = folder_ / "package.flz";
  // There is no entry for "deep/" or "deep/x/", so the unpack has to make those parent folders
  // itself, while "images/" has its own entry.
  MakeArchive(archive, {"FLSInformation.xml=<FLSImageList/>", "images/=", "images/a.fls=AAA", "deep/x/y.fls=Y"});
  const std::filesystem::path target = folder_ / "out";
  std::filesystem::create_directories(target);
  // An existing file must be replaced, not kept and not treated as an error.
  WriteFileText(target / "FLSInformation.xml", "old");
  const Result unpacked = ExtractAll(archive, target);
  ASSERT_TRUE(unpacked.ok()) << unpacked.reason;
  EXPECT_EQ(ReadFileText(target / "FLSInformation.xml"), "<FLSImageList/>");
  EXPECT_EQ(ReadFileText(target / "images" / "a.fls"), "AAA");
  EXPECT_EQ(ReadFileText(target / "deep" / "x" / "y.fls"), "Y");

  // Three failures with three codes: no archive, no target folder, and a file that is not an
  // archive. The target folder is not created for the caller.
  EXPECT_EQ(ExtractAll(folder_ / "missing.zip", target).error, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(ExtractAll(archive, folder_ / "no-such-folder").error, ERROR_PATH_NOT_FOUND);
  WriteFileText(folder_ / "junk.zip", "not an archive at all");
  EXPECT_EQ(ExtractAll(folder_ / "junk.zip", target).error, ERROR_INVALID_DATA);
}

TEST_F(ZipTest, EntriesLeavingTheTargetFailTheWholeUnpack) {
  struct Case {
    std::string entry;
    const char* why;
  };
  // Backslashes and "C:" are ordinary name characters on Linux but lead out of the folder in
  // Windows terms, so they must be refused as well.
  const Case cases[] = {
      {"../evil.txt=x", "parent folder"},
      {"sub/../../evil.txt=x", "parent folder further down"},
      {"..\\evil.txt=x", "parent folder with a backslash"},
      {"/tmp/evil.txt=x", "absolute path"},
      {"C:/evil.txt=x", "drive path"},
      {"link:evil.txt=/tmp", "symbolic link"},
  };
  int round = 0;
  for (const Case& test : cases) {
    // The target lies one level inside its own area, so a name that climbs out lands where the
    // last check looks: "sub/../../evil.txt" goes into sub, back to target, then up to
    // area/evil.txt. A new area per round keeps one case's leftovers from affecting the next.
    const std::filesystem::path area = folder_ / ("round" + std::to_string(round++));
    const std::filesystem::path target = area / "target";
    std::filesystem::create_directories(target);
    const std::filesystem::path archive = area / "bad.zip";
    // A harmless entry first: it must not be written either.
    MakeArchive(archive, {"good.txt=fine", test.entry});
    const Result unpacked = ExtractAll(archive, target);
    EXPECT_EQ(unpacked.error, ERROR_INVALID_DATA) << test.why;
    // A damaged archive gives ERROR_INVALID_DATA too, so the word "refusing" shows that the entry
    // itself was turned down.
    EXPECT_NE(unpacked.reason.find("refusing"), std::string::npos) << unpacked.reason;
    EXPECT_TRUE(std::filesystem::is_empty(target)) << test.why;
    EXPECT_FALSE(std::filesystem::exists(area / "evil.txt")) << test.why;
  }
}

TEST_F(ZipTest, LinkAlreadyInTheTargetIsNotFollowed) {
  const std::filesystem::path outside = folder_ / "outside";
  const std::filesystem::path target = folder_ / "target";
  std::filesystem::create_directories(outside);
  std::filesystem::create_directories(target);
  // The entry name "link/planted.txt" has no parent step and is not a link itself, so checking
  // names in the archive cannot catch it. Only the link already on disk leads outside, so the
  // unpack has to look at the folders it passes through.
  std::filesystem::create_directory_symlink(outside, target / "link");
  const std::filesystem::path archive = folder_ / "through.zip";
  MakeArchive(archive, {"link/planted.txt=x"});
  EXPECT_EQ(ExtractAll(archive, target).error, ERROR_INVALID_DATA);
  EXPECT_TRUE(std::filesystem::is_empty(outside));
}

// Runs python3 with `script` on the archive path to write an archive the tests need.
void WriteArchiveWith(const std::filesystem::path& archive, const char* script) {
  const ProgramResult made = RunProgram({"python3", "-c", script, archive.string()});
  ASSERT_EQ(made.exitCode, 0) << made.output;
}

TEST_F(ZipTest, ArchivesPastTheLimitsAreRefusedWithNothingWritten) {
  struct Case {
    const char* what;
    const char* script;  // writes the archive at sys.argv[1]
    ExtractLimits limits;
  };
  // Small limits keep the test archives small and let each case cross the one it is about. With
  // noRatio the ratio limit is out of reach, as runs of a single byte would otherwise be refused
  // for their ratio before the size limits were tested.
  ExtractLimits small;
  small.maxEntries = 3;
  small.maxEntryBytes = 50000;
  small.maxTotalBytes = 80000;
  small.maxRatio = 50;
  small.ratioFloorBytes = 1000;
  ExtractLimits noRatio = small;
  noRatio.maxRatio = 1u << 30;
  // Four entries pass the limit of 3, and 60,000 bytes pass 50,000. Two entries of 45,000 are each
  // allowed but make 90,000 together, over 80,000. The 40,000 zeros fit both byte limits but
  // deflate to far less than 800 bytes, which is what a ratio of 50 would need. The last script
  // stores its data uncompressed and patches the uncompressed size in the local header (offset 22)
  // and in the central directory (offset 24), so the two agree on the false 100.
  const Case cases[] = {
      {"too many entries", R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    for n in range(4): z.writestr("f%d.txt" % n, "x")
)",
       small},
      {"an entry larger than allowed", R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("good.txt", "fine")
    z.writestr("sub/bomb.bin", b"\0" * 60000)
)",
       noRatio},
      {"entries larger than allowed together", R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("a.bin", b"\1" * 45000)
    z.writestr("sub/b.bin", b"\2" * 45000)
)",
       noRatio},
      {"a ratio past the limit", R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("zeros.bin", b"\0" * 40000)
)",
       small},
      // The header says 100 bytes, the data holds 10,000: the bytes really written are counted.
      {"an entry longer than it declares", R"(
import struct, sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("good.txt", "fine")
    z.writestr("sub/liar.txt", "a" * 10000)
data = bytearray(open(sys.argv[1], "rb").read())
for signature, offset in ((b"PK\x03\x04", 22), (b"PK\x01\x02", 24)):
    at = data.find(signature)
    while at >= 0:
        if struct.unpack_from("<I", data, at + offset)[0] == 10000:
            struct.pack_into("<I", data, at + offset, 100)
        at = data.find(signature, at + 4)
open(sys.argv[1], "wb").write(data)
)",
       small},
  };
  int round = 0;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    const std::filesystem::path area = folder_ / ("limits" + std::to_string(round++));
    const std::filesystem::path target = area / "target";
    std::filesystem::create_directories(target);
    // A file that was there before the unpack must survive it, so cleaning up after a refusal
    // cannot simply empty the target.
    WriteFileText(target / "kept.txt", "as it was");
    const std::filesystem::path archive = area / "big.zip";
    WriteArchiveWith(archive, test.script);
    const Result unpacked = ExtractAll(archive, target, test.limits);
    EXPECT_EQ(unpacked.error, ERROR_INVALID_DATA) << unpacked.reason;
    EXPECT_FALSE(unpacked.reason.empty());
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(target)) left.push_back(entry.path().filename());
    // The exact list also rules out a leftover "sub" folder and the harmless good.txt that comes
    // first in some archives.
    EXPECT_EQ(left, std::vector<std::string>{"kept.txt"}) << unpacked.reason;
    EXPECT_EQ(ReadFileText(target / "kept.txt"), "as it was");
  }
  // Within the limits the same kind of archive unpacks.
  const std::filesystem::path archive = folder_ / "fits.zip";
  WriteArchiveWith(archive, R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("a.bin", b"\1" * 30000)
    z.writestr("sub/b.bin", b"\2" * 30000)
)");
  // Two entries of 30,000 make 60,000, inside the limits of 50,000 each and 80,000 together. This
  // shows that the refusals above come from the sizes and not from the kind of archive.
  const Result unpacked = ExtractAll(archive, folder_, noRatio);
  ASSERT_TRUE(unpacked.ok()) << unpacked.reason;
  EXPECT_EQ(std::filesystem::file_size(folder_ / "sub" / "b.bin"), 30000u);
}

}  // namespace
}  // namespace platform::zip
