// An independent reader of our bytes: the system's MBIM library parses what our encoder and
// our device responder write, and must see the same fields.
#include <gtest/gtest.h>
#include <libmbim-glib.h>

#include <cstring>
#include <memory>

#include "platform/mbn/backend/mbim_responder.h"
#include "platform/mbn/mbim/message.h"
#include "platform/mbn/mbim/uuid.h"

namespace mbn::mbim {
namespace {

// Messages are reference counted by the library, so the pointer gives up its reference instead of
// deleting the object.
struct MessageDeleter {
  void operator()(MbimMessage* message) const { mbim_message_unref(message); }
};
using MessagePtr = std::unique_ptr<MbimMessage, MessageDeleter>;

// The library copies the bytes into its own message, which is why callers below may pass a
// temporary reply.
MessagePtr Read(const Bytes& bytes) {
  return MessagePtr(mbim_message_new(bytes.data(), static_cast<guint32>(bytes.size())));
}

// On failure the library allocates the error and the caller must free it. The check is a non-fatal
// EXPECT so that control still reaches the free.
void ExpectValid(const MbimMessage* message) {
  GError* error = nullptr;
  const gboolean valid = mbim_message_validate(message, &error);
  EXPECT_TRUE(valid) << (error != nullptr ? error->message : "");
  if (error != nullptr) g_error_free(error);
}

// The library's UUID is a struct of byte arrays in wire order, so a plain copy gives the order our
// Uuid uses.
Uuid UuidOf(const MbimUuid* uuid) {
  Uuid bytes{};
  std::memcpy(bytes.data(), uuid, bytes.size());
  return bytes;
}

const Uuid kTraceService = *ParseUuid(std::string_view("{59A7F323-FE5A-4301-B185-B8EA9E6167B7}"));

// The buffers cover none, 4 and 300 bytes, for messages of 48, 52 and 348. The last needs more
// than one byte in both length fields.
TEST(MbimCrossCheck, LibraryReadsOurCommands) {
  struct Case {
    std::uint32_t type;
    std::uint32_t cid;
    Bytes information;
  };
  const Case cases[] = {{kQuery, 0, {}}, {kSet, 1, {0x03, 0x00, 0x00, 0x00}}, {kSet, 7, Bytes(300, 0x5A)}};
  // Incremented before use, so the commands carry 11, 12 and 13 and a fixed id in the encoder
  // would show.
  std::uint32_t tid = 10;
  for (const Case& c : cases) {
    Command command;
    command.transactionId = ++tid;
    command.service = kTraceService;
    command.cid = c.cid;
    command.commandType = c.type;
    command.information = c.information;
    const Bytes bytes = Encode(command);
    auto message = Read(bytes);
    ExpectValid(message.get());
    EXPECT_EQ(mbim_message_get_message_type(message.get()), MBIM_MESSAGE_TYPE_COMMAND);
    EXPECT_EQ(mbim_message_get_message_length(message.get()), bytes.size());
    EXPECT_EQ(mbim_message_get_transaction_id(message.get()), tid);
    EXPECT_EQ(UuidOf(mbim_message_command_get_service_id(message.get())), kTraceService);
    EXPECT_EQ(mbim_message_command_get_cid(message.get()), c.cid);
    EXPECT_EQ(static_cast<std::uint32_t>(mbim_message_command_get_command_type(message.get())), c.type);
    guint32 length = 0;
    const guint8* buffer = mbim_message_command_get_raw_information_buffer(message.get(), &length);
    // Fatal, because the next line reads that many bytes from the buffer. With length 0 the
    // pointer is not touched.
    ASSERT_EQ(length, c.information.size());
    EXPECT_TRUE(length == 0 || Bytes(buffer, buffer + length) == c.information);
  }
}

// One script, a set of CID 1, serves three exchanges: a scripted answer, a refusal and a function
// error. The id text in the script must name the same service as kTraceService, or the first
// command would not find it.
TEST(MbimCrossCheck, LibraryReadsOurResponderAnswers) {
  scenario::ServiceScript trace;
  trace.id = u"{59A7F323-FE5A-4301-B185-B8EA9E6167B7}";
  scenario::CommandScript start;
  start.response = {0x01, 0x02, 0x03};
  // Set explicitly, so the raw answer does not depend on the status in the script's op.
  start.mbimStatus = 0;
  trace.set[1] = start;

  Command command;
  command.transactionId = 77;
  command.service = kTraceService;
  command.cid = 1;
  command.commandType = kSet;
  const auto answer = backend::AnswerMbim(Encode(command), {trace});
  auto done = Read(answer.reply);
  ExpectValid(done.get());
  EXPECT_EQ(mbim_message_get_message_type(done.get()), MBIM_MESSAGE_TYPE_COMMAND_DONE);
  EXPECT_EQ(mbim_message_get_transaction_id(done.get()), 77u);
  EXPECT_EQ(UuidOf(mbim_message_command_done_get_service_id(done.get())), kTraceService);
  EXPECT_EQ(mbim_message_command_done_get_cid(done.get()), 1u);
  EXPECT_EQ(mbim_message_command_done_get_status_code(done.get()), MBIM_STATUS_ERROR_NONE);
  guint32 length = 0;
  const guint8* buffer = mbim_message_command_done_get_raw_information_buffer(done.get(), &length);
  ASSERT_EQ(length, 3u);
  EXPECT_EQ(Bytes(buffer, buffer + length), start.response);

  // An unknown command: the library reads the device's refusal.
  command.cid = 9;
  // CID 9 has no script, yet the reply must still be a valid message that carries the refusal as
  // its status.
  auto refused = Read(backend::AnswerMbim(Encode(command), {trace}).reply);
  ExpectValid(refused.get());
  EXPECT_EQ(mbim_message_command_done_get_status_code(refused.get()), MBIM_STATUS_ERROR_NO_DEVICE_SUPPORT);

  // A truncated command: a function error the library reads as a length mismatch.
  Bytes truncated = Encode(command);
  // The command has no information and encodes to 48 bytes; 30 cuts it inside the service id,
  // while the header with its length field stays whole.
  truncated.resize(30);
  auto error = Read(backend::AnswerMbim(truncated, {trace}).reply);
  ExpectValid(error.get());
  EXPECT_EQ(mbim_message_get_message_type(error.get()), MBIM_MESSAGE_TYPE_FUNCTION_ERROR);
  EXPECT_EQ(mbim_message_error_get_error_status_code(error.get()), MBIM_PROTOCOL_ERROR_LENGTH_MISMATCH);
}

}  // namespace
}  // namespace mbn::mbim
