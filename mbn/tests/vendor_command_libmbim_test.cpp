// An independent reader of our raw MBIM commands: libmbim parses and validates them.
#include <gtest/gtest.h>
#include <libmbim-glib.h>

#include <cstring>

#include "../src/MbimVendorCommand.h"

namespace Korvo::Ostrand {
namespace {

// Both indexes go through the same checks and differ in two fields: index 0 must read as CID 0
// with type query, index 1 as CID 1 with type set.
TEST(VendorCommandLibmbimTest, LibmbimReadsOurFirmwareServiceCommands) {
  const auto firmware = ServiceIdBytes(u"{0ED374CB-F835-4474-BC11-3B3FD76F5641}");
  ASSERT_TRUE(firmware.has_value());
  for (int index = 0; index < 2; ++index) {
    SCOPED_TRACE(index);
    const auto bytes = BuildVendorCommand(index);
    ASSERT_TRUE(bytes.has_value());
    MbimMessage* message = mbim_message_new(bytes->data(), static_cast<guint32>(bytes->size()));
    ASSERT_NE(message, nullptr);
    GError* error = nullptr;
    EXPECT_TRUE(mbim_message_validate(message, &error)) << (error != nullptr ? error->message : "");
    if (error != nullptr) g_error_free(error);
    EXPECT_EQ(mbim_message_get_message_type(message), MBIM_MESSAGE_TYPE_COMMAND);
    // 12 bytes of message header, 8 of fragment header, 16 of service id and three 4-byte fields
    // (CID, command type, buffer length) make 48, so no information buffer follows.
    EXPECT_EQ(mbim_message_get_message_length(message), 48u);
    EXPECT_EQ(std::memcmp(mbim_message_command_get_service_id(message), firmware->data(), 16), 0);
    EXPECT_EQ(mbim_message_command_get_cid(message), static_cast<guint32>(index));
    EXPECT_EQ(static_cast<int>(mbim_message_command_get_command_type(message)),
              index == 0 ? MBIM_MESSAGE_COMMAND_TYPE_QUERY : MBIM_MESSAGE_COMMAND_TYPE_SET);
    // Starts at a value that would fail the check, so the zero below must have been written by
    // libmbim.
    guint32 length = 99;
    mbim_message_command_get_raw_information_buffer(message, &length);
    EXPECT_EQ(length, 0u);
    mbim_message_unref(message);
  }
}

}  // namespace
}  // namespace Korvo::Ostrand
