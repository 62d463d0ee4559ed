// The trace mail: the files gathered (Trace.zip or one by one), the body, and what the mail
// client is handed, through a recording xdg-email.
#include <ostream>

#include "testing/peer_process.h"
#include "../src/CMapi.h"
#include "platform/mail/tests/recording_xdg_email.h"
#include "testing/source_folder.h"
#include "trace_fixture.h"

namespace sollwick_testing {
namespace {

using Arguments = std::vector<std::string>;
using platform::mail::testing::NoXdgEmail;
using platform::mail::testing::RecordingXdgEmail;

// Records real traces, mails them through the library and checks the exact arguments the mail
// client was started with. RecordTrace leaves finished files in the trace folder, Mail waits for
// the result of EmailTraceLogs, and the recording client and the archive are then compared with
// what was expected. A derived fixture repeats this with the shipped configuration and with files
// or disk space missing. The last tests check the message object alone, with no trace.
class TraceMailTest : public TraceLibraryTest {
 protected:
  void SetUp() override {
    TraceLibraryTest::SetUp();
    // At 10 KB a file is closed after its third 4096-byte block, since 12288 bytes exceed 10240.
    // The file counts in the tests below follow from this.
    LoadTraceConfig(TraceSettings::SplitAt(10));
  }
  // A trace of `blocks` blocks of `blockBytes`, started and stopped through the dispatcher.
  void RecordTrace(std::size_t blockBytes, int blocks) {
    InstallTracingModem(blockBytes, 1, blocks);
    StartDispatcher();
    // Cleared so that the start is outcome 1 and the stop outcome 2. It also means RecordTrace
    // drops whatever was recorded before it.
    UiRecorder::Instance().Clear();
    Sollwick::StartTrace(nullptr);
    ASSERT_EQ(UiRecorder::Instance().WaitForOutcome(1).result, 0);
    ASSERT_TRUE(UiRecorder::Instance().WaitForBlocks(blocks));
    Sollwick::StopTrace();
    // Waiting for the stop keeps a test from mailing while the trace is still being written.
    ASSERT_EQ(UiRecorder::Instance().WaitForOutcome(2).code, uiTraceStopped);
  }
  // Mails and answers the result of uiEmailFinished.
  int Mail(const char* file) {
    // The trace's own outcomes are still recorded, so the mail's result is the next one after
    // them.
    const std::size_t before = UiRecorder::Instance().Outcomes().size();
    Sollwick::EmailTraceLogs(file);
    const UiEvent finished = UiRecorder::Instance().WaitForOutcome(before + 1);
    // This is an EXPECT because an ASSERT can only be used in a function returning void. After a
    // timeout Mail returns -99, which no test expects.
    EXPECT_EQ(finished.code, uiEmailFinished);
    return finished.result;
  }
  // The body the mail carries, with one blank per attachment.
  static std::string ExpectedBody(int attachments) {
    // The country name is asked of the library rather than written out, so these tests check its
    // place in the body, not the lookup.
    const std::string country = static_cast<std::string>(Parvell::GetProviderCountryFromProviderId(CTString("26201")));
    return "Model: KM7360\nFirmware: 7.1.2\nIMEI: 356938035643809\nProvider: Telekom\nCountry: " + country +
           "\nProvider Id: 26201\n" + std::string(attachments, ' ');
  }
  // The names in the trace folder's Trace.zip, one a line, as unzip lists them.
  std::string ZipListing() const {
    // The exit code is not looked at: a missing or damaged archive shows up as a listing that
    // differs from the expected names.
    return korvo::testing::RunProgram({"unzip", "-Z1", (TraceFolder() / "Trace.zip").string()}).output;
  }
  // Holds the arguments up to the body. Each test appends its own "--attach" pairs, and their
  // number must match `attachments`, which sets the blanks at the end of the body.
  static Arguments ExpectedCall(int attachments) {
    return {"--utf8", "--to", "support@example.com", "--subject", "Modem trace logs", "--body",
            ExpectedBody(attachments)};
  }
};

TEST_F(TraceMailTest, TheTraceFilesAreMailedAsAZipThatOtherReadersAccept) {
  // Declared before Mail is called, so that the client's start is recorded.
  RecordingXdgEmail client;
  // 24 KB: three blocks in the first file, three in part 1; part 2 is opened after the last
  // block and removed empty, so it is not among the files mailed.
  RecordTrace(4096, 6);
  const auto traces = FilesIn(TraceFolder());
  ASSERT_EQ(traces.size(), 2u);
  EXPECT_EQ(Mail(nullptr), 0);

  const auto archive = TraceFolder() / "Trace.zip";
  // The archive is one attachment however many traces it holds, so the body ends in a single
  // blank.
  Arguments expected = ExpectedCall(1);
  expected.insert(expected.end(), {"--attach", archive.string()});
  EXPECT_EQ(client.Calls(), std::vector<Arguments>{expected});

  // "-t" makes unzip read each entry and check its CRC without extracting anything.
  const korvo::testing::ProgramResult unzip = korvo::testing::RunProgram({"unzip", "-t", archive.string()});
  EXPECT_EQ(unzip.exitCode, 0) << unzip.output;
  // A second, independent reader checks the CRCs too, then prints the sorted names and the total
  // unpacked size. Six blocks of 4096 bytes give 24576.
  const korvo::testing::ProgramResult python = korvo::testing::RunProgram({"python3", "-c",
                                                                   "import sys, zipfile\n"
                                                                   "z = zipfile.ZipFile(sys.argv[1])\n"
                                                                   "assert z.testzip() is None\n"
                                                                   "print(\" \".join(sorted(z.namelist())))\n"
                                                                   "print(sum(len(z.read(n)) for n in z.namelist()))",
                                                                   archive.string()});
  EXPECT_EQ(python.exitCode, 0) << python.output;
  // Python sorts the names as FilesIn does, with '.' before '_', so the first file precedes its
  // part in both.
  EXPECT_EQ(python.output, traces[0].filename().string() + " " + traces[1].filename().string() + "\n24576\n");
}

TEST_F(TraceMailTest, ASingleFileIsAttachedAloneAndLaterMailsAttachFilesOneByOne) {
  RecordingXdgEmail client;
  // Three blocks, three blocks and one: the seventh lands in part 2, which therefore is not empty
  // and stays.
  RecordTrace(4096, 7);  // the first file, part 1 and part 2: three attachments
  const auto traces = FilesIn(TraceFolder());
  ASSERT_EQ(traces.size(), 3u);
  const auto single = m_root.path() / "single.log";
  std::ofstream(single) << "one file";
  // The order of these two mails matters: mailing a given file first is what makes the next mail
  // attach its files singly. The test above shows that a first Mail(nullptr) builds an archive.
  EXPECT_EQ(Mail(single.string().c_str()), 0);
  EXPECT_EQ(Mail(nullptr), 0);

  const auto calls = client.Calls();
  ASSERT_EQ(calls.size(), 2u);
  Arguments first = ExpectedCall(1);
  first.insert(first.end(), {"--attach", single.string()});
  EXPECT_EQ(calls[0], first);
  // Three attachments, so three blanks end the body. The paths are expected in the order the parts
  // were written.
  Arguments second = ExpectedCall(3);
  second.insert(second.end(), {"--attach", traces[0].string(), "--attach", traces[1].string(), "--attach",
                               traces[2].string()});
  EXPECT_EQ(calls[1], second) << "no zip once a single file was mailed";
  EXPECT_FALSE(std::filesystem::exists(TraceFolder() / "Trace.zip"));
}

TEST_F(TraceMailTest, ATraceWrittenToAGivenPathIsTheOneMailed) {
  RecordingXdgEmail client;
  // Three blocks of 64 bytes stay far below the split limit, so there is only the one file.
  InstallTracingModem(64, 1, 3);
  StartDispatcher();
  const auto path = m_root.path() / "given.kvtr";
  Sollwick::StartTrace(path.string().c_str());
  ASSERT_EQ(UiRecorder::Instance().WaitForOutcome(1).result, 0);
  ASSERT_TRUE(UiRecorder::Instance().WaitForBlocks(3));
  Sollwick::StopTrace();
  ASSERT_EQ(UiRecorder::Instance().WaitForOutcome(2).code, uiTraceStopped);
  EXPECT_EQ(Mail(nullptr), 0);
  // The archive is made in the trace folder although the trace lies elsewhere, and its entry
  // carries the bare file name without a folder.
  EXPECT_EQ(ZipListing(), "given.kvtr\n");
}

TEST_F(TraceMailTest, WithoutRememberedFilesTheTraceFolderIsSearched) {
  RecordingXdgEmail client;
  InstallTracingModem(16, 1, 0);
  StartDispatcher();
  // The folder must be made here, since no trace has run to create it and an ofstream does not
  // create folders; the two writes below would fail silently.
  std::filesystem::create_directories(TraceFolder());
  std::ofstream(TraceFolder() / "earlier.kvtr") << "earlier trace";
  std::ofstream(TraceFolder() / "notes.txt") << "not a trace";
  ASSERT_TRUE(DetectDevice());  // the format, and so the extension, comes from the device
  EXPECT_EQ(Mail(nullptr), 0);
  ASSERT_EQ(client.Calls().size(), 1u);
  // The last argument is the path that follows "--attach".
  EXPECT_EQ(client.Calls()[0].back(), (TraceFolder() / "Trace.zip").string());
  // notes.txt is left out because only files with the trace extension are gathered.
  EXPECT_EQ(ZipListing(), "earlier.kvtr\n");
}

TEST_F(TraceMailTest, NoTraceFilesGiveOneAndStartNoMailClient) {
  RecordingXdgEmail client;
  InstallTracingModem(16, 1, 0);
  StartDispatcher();
  EXPECT_EQ(Mail(nullptr), 1);
  EXPECT_TRUE(client.Calls().empty());
}

TEST_F(TraceMailTest, WithoutAMailClientTheResultIsTwo) {
  // A trace must exist here: with no files to mail the result would be 1, before a missing client
  // could matter.
  RecordTrace(16, 2);
  NoXdgEmail none;
  EXPECT_EQ(Mail(nullptr), 2);
}

TEST_F(TraceMailTest, AClientThatFailsOrIsCancelledStillGivesZero) {
  RecordingXdgEmail client(3);
  RecordTrace(16, 2);
  // The result says that the client was started, not that the mail was sent, so a failing client
  // still gives 0. The single call shows that it was not started again.
  EXPECT_EQ(Mail(nullptr), 0);
  EXPECT_EQ(client.Calls().size(), 1u);
}

// The mail with the trace front end's shipped configuration and resource strings: the body's
// labels, and what a mail does when its files are gone or the archive cannot be written.
enum class Before { kNothing, kFilesDeleted, kDiskFullAtOnce, kDiskFullMidway };

// One row of the table: what happens between recording and mailing, and what must follow. When
// `mailed` is false, the test expects both no client call and no archive left in the trace folder.
struct ShippedMailCase {
  const char* name;
  Before before;
  int result;
  bool mailed;  // Trace.zip was handed to the client and stays in the trace folder
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of the struct's raw bytes.
void PrintTo(const ShippedMailCase& c, std::ostream* out) { *out << c.name; }

// Reuses RecordTrace and Mail under the shipped configuration. Each row of ShippedMailCase runs as
// its own test with a fresh fixture.
class ShippedMailTest : public TraceMailTest, public ::testing::WithParamInterface<ShippedMailCase> {
 protected:
  void SetUp() override {
    // Calls the grandparent's SetUp on purpose: going through TraceMailTest would load the tests'
    // own configuration with its different labels.
    TraceLibraryTest::SetUp();
    const auto folder = m_root.path() / "shipped";
    std::filesystem::create_directories(folder);
    for (const char* name : {"config.xml", "ResourceStrings.xml"}) {
      // The shipped files are copied below the test root, and both must lie in the same folder.
      std::filesystem::copy_file(korvo::testing::SourceFolder() / "trace" / "data" / name, folder / name);
    }
    ASSERT_TRUE(Parvell::LoadConfig(folder.u16string().c_str()));
  }

  // Mails while writes past `limit` bytes fail as on a full disk.
  int MailWithFileSizeLimit(std::uint64_t limit) {
    // The trace was recorded before this point, so the limit strikes only the mail. Mail waits for
    // its result, so the limit lasts until the library is done.
    const ScopedFileSizeLimit full(limit);
    return Mail(nullptr);
  }
};

TEST_P(ShippedMailTest, BodyLabelsAndResult) {
  const ShippedMailCase& c = GetParam();
  RecordingXdgEmail client;
  RecordTrace(4096, 2);
  const auto traces = FilesIn(TraceFolder());
  // Two blocks make 8192 bytes and thus one file, whose name the archive must list.
  ASSERT_EQ(traces.size(), 1u);
  // No row expects -1, so a case missing from the switch would fail.
  int result = -1;
  switch (c.before) {
    case Before::kNothing:
      result = Mail(nullptr);
      break;
    case Before::kFilesDeleted:
      // The trace is still remembered from recording, but its file is gone by the time the archive
      // is made.
      std::filesystem::remove(traces[0]);
      result = Mail(nullptr);
      break;
    case Before::kDiskFullAtOnce:
      // An empty zip is just its 22-byte end record: too large for a limit of 10 bytes, but within
      // the 64 of the next case.
      result = MailWithFileSizeLimit(10);  // not even the empty archive fits
      break;
    case Before::kDiskFullMidway:
      result = MailWithFileSizeLimit(64);  // the empty archive fits, the trace does not
      break;
  }
  EXPECT_EQ(result, c.result);
  const auto archive = TraceFolder() / "Trace.zip";
  if (c.mailed) {
    const std::string country = static_cast<std::string>(Parvell::GetProviderCountryFromProviderId(CTString("26201")));
    // Written out instead of using ExpectedBody because the shipped label reads "Provider ID:",
    // where the tests' own strings give "Provider Id:". The blank after the last line break
    // belongs to the one attachment.
    const Arguments expected{"--utf8", "--to", "support@example.com", "--subject", "Modem trace logs", "--body",
                             "Model: KM7360\nFirmware: 7.1.2\nIMEI: 356938035643809\nProvider: Telekom\nCountry: " +
                                 country + "\nProvider ID: 26201\n ",
                             "--attach", archive.string()};
    EXPECT_EQ(client.Calls(), std::vector<Arguments>{expected});
    EXPECT_EQ(ZipListing(), traces[0].filename().string() + "\n");
  } else {
    EXPECT_TRUE(client.Calls().empty());
    // The message is evaluated only when the check fails, that is, when the archive exists.
    // Otherwise file_size would throw for the missing file.
    EXPECT_FALSE(std::filesystem::exists(archive)) << std::filesystem::file_size(archive) << " bytes left";
  }
}

// The lambda makes each row's name the test's name, so names must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShippedMailTest,
    ::testing::Values(ShippedMailCase{"TraceFilesAreMailedUnderTheShippedLabels", Before::kNothing, 0, true},
                      ShippedMailCase{"TraceFilesGoneSinceGiveOneAndNoMail", Before::kFilesDeleted, 1, false},
                      ShippedMailCase{"AnArchiveThatCannotBeStartedIsRemoved", Before::kDiskFullAtOnce, 1, false},
                      ShippedMailCase{"AnArchiveThatCannotBeFinishedIsRemoved", Before::kDiskFullMidway, 1, false}),
    [](const ::testing::TestParamInfo<ShippedMailCase>& info) { return std::string(info.param.name); });

// In MAPI an attachment takes the place of the character at its position. The added blanks keep
// the text whole: "Body" fills positions 0 to 3, and the three files take 4, 5 and 6.
TEST(CMapiTest, EachAttachmentTakesABlankAtTheEndOfTheBody) {
  CMapi mapi;
  mapi.SetBody(CTString("Body"));
  ASSERT_TRUE(mapi.SendTo(CTString("support@example.com")));
  for (const char* file : {"a.kvtr", "b.kvtr", "c.kvtr"}) ASSERT_TRUE(mapi.Attach(CTString(file), CTString()));
  const MapiMessage& message = mapi.PrepareMessage();
  EXPECT_STREQ(message.lpszNoteText, "Body   ");
  // Asserted rather than expected, because the lines below index lpFiles up to 2.
  ASSERT_EQ(message.nFileCount, 3u);
  EXPECT_EQ(message.lpFiles[0].nPosition, 4u);
  EXPECT_EQ(message.lpFiles[1].nPosition, 5u);
  EXPECT_EQ(message.lpFiles[2].nPosition, 6u);
  EXPECT_EQ(message.lpFiles[0].lpszFileName, nullptr) << "no display name";
  EXPECT_STREQ(message.lpRecips[0].lpszName, "support@example.com");
  EXPECT_EQ(message.lpRecips[0].ulRecipClass, MAPI_TO);
}

TEST(CMapiTest, AnEmptyRecipientIsRefused) {
  CMapi mapi;
  // The refusal comes from SendTo itself, before a message is prepared, and the reason can be read
  // afterwards through GetError.
  EXPECT_FALSE(mapi.SendTo(CTString("")));
  EXPECT_EQ(mapi.GetError(), 3);
}

}  // namespace
}  // namespace sollwick_testing
