/*
 * Packs trace files with CZipit and has the archives read by python3 and unzip, so the format is
 * confirmed by other programs. Zip takes either a pattern or a list of files, and its last
 * argument chooses between copying and moving. The two differ when nothing is there: a pattern
 * without a match fails and leaves no archive, while a list gives an empty one. The Unzip tests
 * cover a plain round trip and archives whose entries point outside the target folder, which must
 * be refused before anything is written.
 */
#include "Mendrake/CZipit.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testing/peer_process.h"
#include "testing/stand_in_root.h"

namespace {

namespace stdfs = std::filesystem;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Makes three inherited members public so the tests can call them directly.
class ExposedZipit : public CZipit {
 public:
  using CZipit::CreateZipFile;
  using CZipit::GetPath;
  using CZipit::GetThreadCount;
};

class ZipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stdfs::create_directory(m_folder.File("traces"));
    // One long run of a single byte and one short text of 13 bytes; notes.txt is there to be left
    // out by the *.istp pattern.
    WriteFile(Trace("trace_1.istp"), std::string(5000, 'a'));
    WriteFile(Trace("trace_2.istp"), "second trace\n");
    WriteFile(Trace("notes.txt"), "not a trace");
  }
  std::string Trace(const std::string& name) const { return m_folder.File("traces/" + name); }
  std::string Archive() const { return m_folder.File("Trace.zip"); }

  // Names and contents as python3's zipfile reads them, after its own CRC check.
  std::string PythonListing(const std::string& archive) {
    // testzip returns None only if every entry's checksum matches. Otherwise the assert ends the
    // script with a non-zero exit code, which the check below reports. Sorting makes the listing
    // independent of the order in the archive.
    const std::string script =
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "assert z.testzip() is None\n"
        "for i in sorted(z.namelist()): print(i, len(z.read(i)))\n";
    const korvo::testing::ProgramResult result = korvo::testing::RunProgram({"python3", "-c", script, archive});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return result.output;
  }

  korvo::testing::ScopedTempFolder m_folder;
};

TEST_F(ZipTest, APatternsFilesAreArchivedAndReadBackByOtherTools) {
  CZipit zipit;
  ASSERT_TRUE(zipit.Zip(CTString(Trace("*.istp")), CTString(Archive()), false));
  EXPECT_EQ(zipit.GetFileList().size(), 2u);
  EXPECT_EQ(PythonListing(Archive()), "trace_1.istp 5000\ntrace_2.istp 13\n");
  const korvo::testing::ProgramResult tested = korvo::testing::RunProgram({"unzip", "-t", Archive()});
  EXPECT_EQ(tested.exitCode, 0) << tested.output;
  EXPECT_TRUE(stdfs::exists(Trace("trace_1.istp")));  // copied, not moved
}

TEST_F(ZipTest, MovedFilesLeaveTheirFolderOnlyOnceTheArchiveIsWritten) {
  std::deque<CTString> files = {CTString(Trace("trace_1.istp")), CTString(Trace("trace_2.istp"))};
  CZipit zipit;
  ASSERT_TRUE(zipit.Zip(files, CTString(Archive()), true));
  EXPECT_FALSE(stdfs::exists(Trace("trace_1.istp")));
  EXPECT_FALSE(stdfs::exists(Trace("trace_2.istp")));
  EXPECT_EQ(PythonListing(Archive()), "trace_1.istp 5000\ntrace_2.istp 13\n");
}

// A listed file that is gone leaves the others to be archived (a trace mail still sends what is
// there); only the files that exist are moved.
TEST_F(ZipTest, MissingListedFilesAreSkippedAndTheOthersArchived) {
  struct Case {
    const char* what;
    std::vector<std::string> names;
    bool move;
    std::string listing;
  };
  const Case cases[] = {
      {"one missing, copied", {"trace_1.istp", "gone.istp"}, false, "trace_1.istp 5000\n"},
      {"one missing, moved", {"gone.istp", "trace_2.istp"}, true, "trace_2.istp 13\n"},
      {"all missing", {"gone.istp", "gone_too.istp"}, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both files are written anew for each case because a moving case takes them away. The archive
    // path stays the same, so each round must also replace the previous archive.
    WriteFile(Trace("trace_1.istp"), std::string(5000, 'a'));
    WriteFile(Trace("trace_2.istp"), "second trace\n");
    std::deque<CTString> files;
    for (const std::string& name : c.names) files.emplace_back(Trace(name));
    CZipit zipit;
    // Zip succeeds even if all the listed files are missing, and the listing is then empty.
    ASSERT_TRUE(zipit.Zip(files, CTString(Archive()), c.move));
    EXPECT_EQ(PythonListing(Archive()), c.listing);
    // A source is still there only if it was copied and existed at all; gone.istp is false either
    // way.
    for (const std::string& name : c.names) EXPECT_EQ(stdfs::exists(Trace(name)), !c.move && name != "gone.istp") << name;
  }
}

// The list is made afresh by every call: names zipped (and moved) before are not asked for again.
TEST_F(ZipTest, OneObjectZipsOnlyWhatEachCallFinds) {
  CZipit zipit;
  ASSERT_TRUE(zipit.Zip(CTString(Trace("*.istp")), CTString(Archive()), true));
  EXPECT_EQ(PythonListing(Archive()), "trace_1.istp 5000\ntrace_2.istp 13\n");
  WriteFile(Trace("trace_3.istp"), "third\n");
  const std::string second = m_folder.File("Second.zip");
  // The first two traces were moved away, so the pattern finds only trace_3. A list carried over
  // from the first call would hold three names instead of one.
  ASSERT_TRUE(zipit.Zip(CTString(Trace("*.istp")), CTString(second), true));
  EXPECT_EQ(zipit.GetFileList().size(), 1u);
  EXPECT_EQ(PythonListing(second), "trace_3.istp 6\n");
}

TEST_F(ZipTest, NoMatchingFileMakesNoArchive) {
  // These are folders whose names fit the patterns below; only files count as matches, whatever
  // the permissions of the folder.
  stdfs::create_directory(m_folder.File("traces/folder.istp"));
  stdfs::create_directory(m_folder.File("traces/readonly.istp"));
  chmod(m_folder.File("traces/readonly.istp").c_str(), 0555);
  CZipit zipit;
  EXPECT_FALSE(zipit.Zip(CTString(m_folder.File("traces/*ly.istp")), CTString(Archive()), false));
  EXPECT_FALSE(zipit.Zip(CTString(m_folder.File("traces/folder.*")), CTString(Archive()), false));
  EXPECT_FALSE(stdfs::exists(Archive()));
  EXPECT_TRUE(zipit.GetFileList().empty());
  chmod(m_folder.File("traces/readonly.istp").c_str(), 0755);
}

TEST_F(ZipTest, TheEmptyArchiveIsTwentyTwoBytes) {
  // An empty archive is just the end-of-central-directory record: a four-byte signature and 18
  // zero bytes. The zeros are added as a counted string because a literal would end at the first
  // one.
  const std::string empty = std::string("PK\x05\x06") + std::string(18, '\0');
  ASSERT_EQ(empty.size(), 22u);
  ExposedZipit zipit;
  // This text is 32 bytes long, so writing 22 bytes over its start without truncating would leave
  // a tail behind.
  WriteFile(Archive(), "an older, longer file in the way");
  ASSERT_TRUE(zipit.CreateZipFile(Archive().c_str()));
  EXPECT_EQ(ReadAll(Archive()), empty);

  std::deque<CTString> none;
  ASSERT_TRUE(zipit.Zip(none, CTString(m_folder.File("Empty.zip")), false));
  EXPECT_EQ(ReadAll(m_folder.File("Empty.zip")), empty);
  EXPECT_EQ(PythonListing(m_folder.File("Empty.zip")), "");

  // Missing parent folders are not created.
  EXPECT_FALSE(zipit.CreateZipFile(m_folder.File("no/such/folder.zip").c_str()));
  EXPECT_GE(zipit.GetThreadCount(), 1);
  CTString folder;
  // The folder part keeps its closing backslash, so a file name can be appended directly.
  zipit.GetPath(folder, "C:\\Traces\\Trace.zip");
  EXPECT_EQ(static_cast<std::u16string>(folder), u"C:\\Traces\\");
}

TEST_F(ZipTest, AnArchiveUnpacksIntoItsFolder) {
  CZipit zipit;
  ASSERT_TRUE(zipit.Zip(CTString(Trace("*.istp")), CTString(Archive()), false));
  stdfs::create_directory(m_folder.File("out"));
  ASSERT_TRUE(zipit.Unzip(CTString(Archive()), CTString(m_folder.File("out"))));
  EXPECT_EQ(ReadAll(m_folder.File("out/trace_1.istp")), std::string(5000, 'a'));
  EXPECT_EQ(ReadAll(m_folder.File("out/trace_2.istp")), "second trace\n");
  EXPECT_FALSE(zipit.Unzip(CTString(m_folder.File("none.zip")), CTString(m_folder.File("out"))));
}

TEST_F(ZipTest, AnArchiveReachingOutsideItsFolderIsRefusedWhole) {
  struct Case {
    const char* what;
    const char* entries;  // python: a list of (name, text) written with zipfile
    const char* escapee;  // relative to the test folder: must not appear
  };
  // Each case mixes a harmless entry with one that leaves the target. The second goes down one
  // level and up two, which lands beside the target folder, where escapee is looked for.
  const Case cases[] = {
      {"parent folder", "[('good.txt', 'ok'), ('../evil.txt', 'x')]", "evil.txt"},
      {"deeper parent", "[('a/../../evil2.txt', 'x'), ('good.txt', 'ok')]", "evil2.txt"},
      {"absolute path", "[('good.txt', 'ok'), ('/tmp/../" "EVIL_ABS_PLACEHOLDER', 'x')]", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string archive = m_folder.File("evil.zip");
    std::string entries = c.entries;
    const std::string absolute = m_folder.File("evil3.txt");
    // The absolute path is known only at run time, so the placeholder is swapped for it here; the
    // other cases do not contain it.
    if (const auto at = entries.find("/tmp/../EVIL_ABS_PLACEHOLDER"); at != std::string::npos) {
      entries.replace(at, std::string("/tmp/../EVIL_ABS_PLACEHOLDER").size(), absolute);
    }
    const std::string script = "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\nfor n, t in " +
                               entries + ":\n    z.writestr(zipfile.ZipInfo(n), t)\nz.close()\n";
    const korvo::testing::ProgramResult made = korvo::testing::RunProgram({"python3", "-c", script, archive});
    ASSERT_EQ(made.exitCode, 0) << made.output;

    const std::string target = m_folder.File("target");
    // The target is made afresh so that files from an earlier case cannot affect the check for
    // emptiness.
    stdfs::remove_all(target);
    stdfs::create_directory(target);
    CZipit zipit;
    EXPECT_FALSE(zipit.Unzip(CTString(archive), CTString(target)));
    // In two of the cases good.txt comes first, so unpacking entry by entry would already have
    // written it. An empty folder shows that the names are checked before the first write.
    EXPECT_TRUE(stdfs::is_empty(target));  // not even the good entry
    if (c.escapee != nullptr) {
      EXPECT_FALSE(stdfs::exists(m_folder.File(c.escapee)));
    }
    EXPECT_FALSE(stdfs::exists(absolute));
  }
}

TEST_F(ZipTest, ALinkEntryIsRefused) {
  const std::string archive = m_folder.File("link.zip");
  // System 3 marks the entry as made on Unix, so the upper 16 bits of external_attr are a file
  // mode, here that of a symbolic link whose content, /etc, is its target. The second entry would
  // then be written through that link, although its own name stays inside the folder.
  const std::string script =
      "import sys, zipfile, stat\n"
      "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
      "i = zipfile.ZipInfo('escape')\n"
      "i.create_system = 3\n"
      "i.external_attr = (stat.S_IFLNK | 0o777) << 16\n"
      "z.writestr(i, '/etc')\n"
      "z.writestr('escape/passwd-copy', 'x')\n"
      "z.close()\n";
  const korvo::testing::ProgramResult made = korvo::testing::RunProgram({"python3", "-c", script, archive});
  ASSERT_EQ(made.exitCode, 0) << made.output;
  const std::string target = m_folder.File("target");
  stdfs::create_directory(target);
  CZipit zipit;
  EXPECT_FALSE(zipit.Unzip(CTString(archive), CTString(target)));
  // Neither the link nor the file below it may appear.
  EXPECT_TRUE(stdfs::is_empty(target));
}

}  // namespace
