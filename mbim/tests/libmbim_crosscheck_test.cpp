// An independent reader of the raw MBIM bytes the library sends before device services: the
// system's MBIM library parses each message and must see the fields the call asked for.
#include <gtest/gtest.h>
#include <libmbim-glib.h>

#include <cstring>
#include <memory>

#include "mbim/src/guid_text.h"
#include "mbim/tests/tarnwell_fixture.h"

namespace tarnwell::testing {
namespace {

// Gives back the reference that mbim_message_new returned, also when an ASSERT leaves the test
// early.
struct MessageDeleter {
  void operator()(MbimMessage* message) const { mbim_message_unref(message); }
};
using MessagePtr = std::unique_ptr<MbimMessage, MessageDeleter>;

class LibmbimCrossCheck : public TarnwellTest {};

TEST_F(LibmbimCrossCheck, LibraryReadsOurRawCommands) {
  // The script has to list each command that the cases use, set 2 and 7 and query 0. With windows7
  // set, they leave as raw messages, which the journal records under SetVendorSpecific.
  StartModem(ModemJson("", R"([{"id": "{0ED374CB-F835-4474-BC11-3B3FD76F5641}", "set": {"2": {}, "7": {}},
                                "query": {"0": {}}}])"),
             /*windows7=*/true);
  struct Case {
    bool set;
    ULONG cid;
    std::vector<BYTE> data;
  };
  // The data sizes are none, two bytes and 4040 bytes. With the 48 bytes that precede the data in
  // an MBIM command, the last message is 4088 bytes long.
  const Case cases[] = {{true, 2, {}}, {false, 0, {0xDE, 0xAD}}, {true, 7, std::vector<BYTE>(4040, 0x5A)}};
  for (const Case& c : cases) {
    ULONG length = 0;
    // An empty case passes a null pointer together with length 0.
    const BYTE* data = c.data.empty() ? nullptr : c.data.data();
    const int result = c.set ? SetCommand(kInterface, kFirmware, c.cid, static_cast<ULONG>(c.data.size()), data, &length, nullptr)
                             : QueryCommand(kInterface, kFirmware, c.cid, static_cast<ULONG>(c.data.size()), data, &length, nullptr);
    ASSERT_EQ(result, 1) << "cid " << c.cid << " with " << c.data.size() << " bytes, error " << std::hex << GetLastMBIMError();
  }
  const auto sent = JournalOf("SetVendorSpecific");
  // The journal must hold one message for each case, because the loop below pairs them by index.
  ASSERT_EQ(sent.size(), std::size(cases));
  const GuidBytes firmware = *ParseGuidText(kFirmware);
  for (std::size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    const std::vector<BYTE> bytes = BytesFromHex(sent[i].payloadHex);
    MessagePtr message(mbim_message_new(bytes.data(), static_cast<guint32>(bytes.size())));
    // GLib requires the error pointer to be null before the call. If validation sets it, the test
    // must free it.
    GError* error = nullptr;
    EXPECT_TRUE(mbim_message_validate(message.get(), &error)) << (error != nullptr ? error->message : "");
    if (error != nullptr) g_error_free(error);
    EXPECT_EQ(mbim_message_get_message_type(message.get()), MBIM_MESSAGE_TYPE_COMMAND);
    EXPECT_EQ(mbim_message_get_message_length(message.get()), bytes.size());
    // The numbers run on without gaps from 2, so the three commands carry 2, 3 and 4.
    EXPECT_EQ(mbim_message_get_transaction_id(message.get()), i + 2);
    EXPECT_EQ(std::memcmp(mbim_message_command_get_service_id(message.get()), firmware.data(), 16), 0);
    EXPECT_EQ(mbim_message_command_get_cid(message.get()), cases[i].cid);
    EXPECT_EQ(mbim_message_command_get_command_type(message.get()),
              cases[i].set ? MBIM_MESSAGE_COMMAND_TYPE_SET : MBIM_MESSAGE_COMMAND_TYPE_QUERY);
    guint32 length = 0;
    // The buffer points into the message, so it is valid only while the message lives and must not
    // be freed.
    const guint8* buffer = mbim_message_command_get_raw_information_buffer(message.get(), &length);
    ASSERT_EQ(length, cases[i].data.size());
    // The length is tested first so that no vector is built from the pointer when there is no
    // data.
    EXPECT_TRUE(length == 0 || std::vector<BYTE>(buffer, buffer + length) == cases[i].data);
  }
}

}  // namespace
}  // namespace tarnwell::testing
