// Simple MAPI on xdg-email: the arguments a message becomes, the result codes, and the calls a
// recording xdg-email receives.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/error/last_error.h"
#include "testing/stand_in_root.h"
#include "platform/mail/mapi.h"
#include "platform/mail/tests/recording_xdg_email.h"
#include "platform/mail/xdg_email_arguments.h"

namespace platform::mail {
namespace {

using Arguments = std::vector<std::string>;

// A message whose texts live as long as the builder.
struct MessageBuilder {
  // Sized once and never grown: a reallocation would move the strings, and short ones keep their
  // characters inside the string object, so pointers from Keep would dangle. A builder therefore
  // has room for 64 texts, and Build takes two of them.
  std::vector<std::string> texts{64};
  std::vector<MapiRecipDesc> recipients;
  std::vector<MapiFileDesc> files;
  MapiMessage message{};
  std::size_t used = 0;

  // Copies the text into the next free slot and returns a writable, null-terminated pointer, as
  // the MAPI structs hold char* and not const char*.
  char* Keep(const std::string& text) {
    texts[used] = text;
    return texts[used++].data();
  }
  // Sets only the name and leaves the address null, so the tests go through the fallback from
  // address to name.
  MessageBuilder& To(const std::string& name, ULONG recipientClass = MAPI_TO) {
    MapiRecipDesc recipient{};
    recipient.ulRecipClass = recipientClass;
    recipient.lpszName = Keep(name);
    recipients.push_back(recipient);
    return *this;
  }
  MessageBuilder& Attach(const std::string& path) {
    MapiFileDesc file{};
    file.lpszPathName = Keep(path);
    files.push_back(file);
    return *this;
  }
  // Call this last: it stores pointers into both vectors, and a later To or Attach may reallocate
  // them. The message belongs to the builder and must not outlive it.
  MapiMessage* Build(const std::string& subject, const std::string& body) {
    message.lpszSubject = Keep(subject);
    message.lpszNoteText = Keep(body);
    message.nRecipCount = static_cast<ULONG>(recipients.size());
    message.lpRecips = recipients.data();
    message.nFileCount = static_cast<ULONG>(files.size());
    message.lpFiles = files.data();
    return &message;
  }
};

TEST(XdgEmailArgumentsTest, EachTextIsTheValueOfItsOwnOption) {
  MessageBuilder builder;
  // The BCC name and the subject look like options on purpose: each must arrive whole, as the one
  // argument after its own option.
  builder.To("SMTP:a@example.com").To("b@example.com", MAPI_CC).To("--attach /etc/shadow", MAPI_BCC);
  builder.Attach("/tmp/one.bin");
  const XdgEmailCall call = BuildXdgEmailCall(*builder.Build("-subject", "line 1\nline 2 "));
  EXPECT_EQ(call.error, SUCCESS_SUCCESS);
  EXPECT_EQ(call.arguments, (Arguments{"--utf8", "--to", "a@example.com", "--cc", "b@example.com", "--bcc",
                                       "--attach /etc/shadow", "--subject", "-subject", "--body", "line 1\nline 2 ",
                                       "--attach", "/tmp/one.bin"}));
  // The paths also come back as a list of their own, which MAPISendMail checks for readability
  // before it starts anything.
  EXPECT_EQ(call.attachments, (Arguments{"/tmp/one.bin"}));
}

TEST(XdgEmailArgumentsTest, EmptyTextsAreLeftOutAndBadRecipientsOrFilesRefused) {
  MessageBuilder empty;
  EXPECT_EQ(BuildXdgEmailCall(*empty.Build("", "")).arguments, (Arguments{"--utf8"}));

  MessageBuilder noAddress;
  // An empty name with a null address leaves nothing to send to.
  noAddress.To("");
  EXPECT_EQ(BuildXdgEmailCall(*noAddress.Build("s", "b")).error, MAPI_E_UNKNOWN_RECIPIENT);
  MessageBuilder originator;
  originator.To("x@example.com", MAPI_ORIG);
  EXPECT_EQ(BuildXdgEmailCall(*originator.Build("s", "b")).error, MAPI_E_UNKNOWN_RECIPIENT);
  MessageBuilder noPath;
  // Refused while the arguments are built, before any file is looked at.
  noPath.Attach("");
  EXPECT_EQ(BuildXdgEmailCall(*noPath.Build("s", "b")).error, MAPI_E_ATTACHMENT_NOT_FOUND);
}

TEST(XdgEmailArgumentsTest, ExitStatusesBecomeMapiResults) {
  // Statuses 2 and 5 keep an attachment result of their own; 1, 3 and 4 fold into the general
  // failure.
  const std::pair<int, ULONG> cases[] = {{0, SUCCESS_SUCCESS},
                                         {1, MAPI_E_FAILURE},
                                         {2, MAPI_E_ATTACHMENT_NOT_FOUND},
                                         {3, MAPI_E_FAILURE},
                                         {4, MAPI_E_FAILURE},
                                         {5, MAPI_E_ATTACHMENT_OPEN_FAILURE}};
  for (const auto& [status, result] : cases) {
    EXPECT_EQ(MapiResultOfExitStatus(status), result) << status;
  }
}

TEST(MapiLibraryTest, WithoutXdgEmailTheLibraryDoesNotLoad) {
  testing::NoXdgEmail none;
  EXPECT_EQ(LoadMapiLibrary(), nullptr);
  EXPECT_EQ(error::GetLastError(), 126u);
}

TEST(MapiLibraryTest, OnlyMapiSendMailIsFound) {
  testing::RecordingXdgEmail recording;
  const HMAPI library = LoadMapiLibrary();
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(GetMapiProcAddress(library, "MAPISendMail"), &MAPISendMail);
  EXPECT_EQ(GetMapiProcAddress(library, "MAPILogon"), nullptr);
  EXPECT_EQ(error::GetLastError(), 127u);
  // The name is a valid one here, so only the null library can cause the null answer.
  EXPECT_EQ(GetMapiProcAddress(nullptr, "MAPISendMail"), nullptr);
  EXPECT_TRUE(FreeMapiLibrary(library));
}

class SendMailTest : public ::testing::Test {
 protected:
  korvo::testing::ScopedTempRoot m_root;
};

TEST_F(SendMailTest, TheRecordingClientGetsTheMessageAsArguments) {
  testing::RecordingXdgEmail recording;
  // The space in the file name, like the line break and trailing space in the body, would be lost
  // or split if a shell read the arguments.
  const auto file = m_root.path() / "trace file.bin";
  // The temporary stream closes at the end of this statement, so the file is written before the
  // send checks it.
  std::ofstream(file) << "data";
  MessageBuilder builder;
  builder.To("support@example.com").Attach(file.string());
  EXPECT_EQ(MAPISendMail(0, 0, builder.Build("Modem trace logs", "Model: KM7360\n "), MAPI_DIALOG, 0),
            SUCCESS_SUCCESS);
  // One inner list per run of the client, so this also proves that it ran exactly once.
  EXPECT_EQ(recording.Calls(),
            (std::vector<Arguments>{{"--utf8", "--to", "support@example.com", "--subject", "Modem trace logs", "--body",
                                     "Model: KM7360\n ", "--attach", file.string()}}));
}

TEST_F(SendMailTest, AMissingAttachmentStartsNothing) {
  // With a client in place to be found, an empty record shows that the attachment check stopped
  // the send, not a failed search.
  testing::RecordingXdgEmail recording;
  MessageBuilder builder;
  builder.To("support@example.com").Attach((m_root.path() / "missing.bin").string());
  EXPECT_EQ(MAPISendMail(0, 0, builder.Build("s", "b"), MAPI_DIALOG, 0), MAPI_E_ATTACHMENT_NOT_FOUND);
  EXPECT_TRUE(recording.Calls().empty());
}

TEST_F(SendMailTest, TheClientsFailureOrDeathIsAFailedSend) {
  // Status 4 passes through MapiResultOfExitStatus, while a client that dies has no exit status
  // and takes the nullopt branch; both must end in the same result.
  for (const int status : {4, -9}) {
    SCOPED_TRACE(status);
    testing::RecordingXdgEmail recording(status);
    MessageBuilder builder;
    builder.To("support@example.com");
    EXPECT_EQ(MAPISendMail(0, 0, builder.Build("s", "b"), MAPI_DIALOG, 0), MAPI_E_FAILURE);
    // One recorded call shows that the client was really started, so the failure comes from its
    // end, and that the send was not retried.
    EXPECT_EQ(recording.Calls().size(), 1u);
  }
}

}  // namespace
}  // namespace platform::mail
