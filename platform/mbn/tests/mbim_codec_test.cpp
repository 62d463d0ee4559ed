// The MBIM codec against golden bytes: every field commented, a byte diff on mismatch.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/mbn/mbim/message.h"
#include "platform/mbn/mbim/status.h"
#include "platform/mbn/mbim/stream.h"
#include "platform/mbn/mbim/uuid.h"

namespace mbn::mbim {
namespace {

// Lists the offsets where the bytes differ, with both values.
::testing::AssertionResult SameBytes(const Bytes& actual, const Bytes& expected) {
  // Equal buffers return at once, so the diff below is built only on a mismatch.
  if (actual == expected) return ::testing::AssertionSuccess();
  std::ostringstream diff;
  diff << "sizes " << actual.size() << " (actual) and " << expected.size() << " (expected)\n";
  // Running to the longer size makes a missing tail visible: with 51 actual and 52 expected bytes,
  // offset 51 is listed as actual -1.
  for (std::size_t i = 0; i < std::max(actual.size(), expected.size()); ++i) {
    // Widening to int prints bytes as numbers instead of characters, and leaves -1 free to mean
    // "no byte here", since it lies outside 0 to 255 and can't equal a real value.
    const int a = i < actual.size() ? actual[i] : -1;
    const int e = i < expected.size() ? expected[i] : -1;
    if (a != e) diff << "  offset " << i << ": actual " << a << ", expected " << e << "\n";
  }
  return ::testing::AssertionFailure() << diff.str();
}

// The text must parse, because the result is dereferenced during static initialisation, before a
// test could report a failure.
const Uuid kFirmwareService = *ParseUuid(std::string_view("{0ED374CB-F835-4474-BC11-3B3FD76F5641}"));

// A set of CID 1 on the firmware service with a 4-byte buffer, transaction 2.
const Bytes kFirmwareSet = {
    0x03, 0x00, 0x00, 0x00,  // MessageType COMMAND_MSG
    0x34, 0x00, 0x00, 0x00,  // MessageLength 52
    0x02, 0x00, 0x00, 0x00,  // TransactionId 2
    0x01, 0x00, 0x00, 0x00,  // TotalFragments 1
    0x00, 0x00, 0x00, 0x00,  // CurrentFragment 0
    0x0E, 0xD3, 0x74, 0xCB, 0xF8, 0x35, 0x44, 0x74,  // DeviceServiceId, in written order
    0xBC, 0x11, 0x3B, 0x3F, 0xD7, 0x6F, 0x56, 0x41,
    0x01, 0x00, 0x00, 0x00,  // CID 1
    0x01, 0x00, 0x00, 0x00,  // CommandType set
    0x04, 0x00, 0x00, 0x00,  // InformationBufferLength 4
    0x03, 0x00, 0x00, 0x00,  // InformationBuffer
};

// Its answer: status NO_DEVICE_SUPPORT, two bytes of data.
const Bytes kFirmwareDone = {
    0x03, 0x00, 0x00, 0x80,  // MessageType COMMAND_DONE
    0x32, 0x00, 0x00, 0x00,  // MessageLength 50
    0x02, 0x00, 0x00, 0x00,  // TransactionId 2
    0x01, 0x00, 0x00, 0x00,  // TotalFragments 1
    0x00, 0x00, 0x00, 0x00,  // CurrentFragment 0
    0x0E, 0xD3, 0x74, 0xCB, 0xF8, 0x35, 0x44, 0x74,  // DeviceServiceId
    0xBC, 0x11, 0x3B, 0x3F, 0xD7, 0x6F, 0x56, 0x41,
    0x01, 0x00, 0x00, 0x00,  // CID 1
    0x09, 0x00, 0x00, 0x00,  // Status NO_DEVICE_SUPPORT
    0x02, 0x00, 0x00, 0x00,  // InformationBufferLength 2
    0xAB, 0xCD,              // InformationBuffer
};

// A function error is the 12-byte header plus a 4-byte code, hence length 16. It has no fragment
// fields, service id or CID.
const Bytes kFunctionError = {
    0x04, 0x00, 0x00, 0x80,  // MessageType FUNCTION_ERROR_MSG
    0x10, 0x00, 0x00, 0x00,  // MessageLength 16
    0x07, 0x00, 0x00, 0x00,  // TransactionId 7
    0x03, 0x00, 0x00, 0x00,  // ErrorStatusCode LENGTH_MISMATCH
};

// The test sets neither lengths nor fragment fields, so the encoder has to supply them: 48 fixed
// bytes plus 4 of information give MessageLength 52, with one fragment numbered 0.
TEST(MbimCodec, EncodesCommandAsGoldenBytes) {
  Command command;
  command.transactionId = 2;
  command.service = kFirmwareService;
  command.cid = 1;
  command.commandType = kSet;
  command.information = {0x03, 0x00, 0x00, 0x00};
  EXPECT_TRUE(SameBytes(Encode(command), kFirmwareSet));
}

// The two-byte buffer shows that no padding is added: 48 + 2 gives 50, not 52. The status sits at
// offset 40, where a command carries its type.
TEST(MbimCodec, EncodesCommandDoneAndFunctionErrorAsGoldenBytes) {
  CommandDone done;
  done.transactionId = 2;
  done.service = kFirmwareService;
  done.cid = 1;
  done.status = kStatusNoDeviceSupport;
  done.information = {0xAB, 0xCD};
  EXPECT_TRUE(SameBytes(Encode(done), kFirmwareDone));
  EXPECT_TRUE(SameBytes(Encode(FunctionError{7, kErrorLengthMismatch}), kFunctionError));
}

// Decoding starts from the golden bytes rather than from Encode's output, so a mistake made alike
// in encoder and decoder can't cancel out.
TEST(MbimCodec, DecodesWhatItEncodes) {
  const auto command = DecodeCommand(kFirmwareSet);
  // A decoder returns either the message or a string with the reason. The assertion has to stop
  // the test on a refusal, because std::get on the wrong alternative throws; the streamed reason
  // is evaluated only when the assertion fails.
  ASSERT_TRUE(Ok(command)) << std::get<std::string>(command);
  EXPECT_EQ(std::get<Command>(command).transactionId, 2u);
  EXPECT_EQ(std::get<Command>(command).service, kFirmwareService);
  EXPECT_EQ(std::get<Command>(command).cid, 1u);
  EXPECT_EQ(std::get<Command>(command).commandType, kSet);
  EXPECT_TRUE(SameBytes(std::get<Command>(command).information, {0x03, 0x00, 0x00, 0x00}));

  const auto done = DecodeCommandDone(kFirmwareDone);
  ASSERT_TRUE(Ok(done)) << std::get<std::string>(done);
  EXPECT_EQ(std::get<CommandDone>(done).status, kStatusNoDeviceSupport);
  EXPECT_TRUE(SameBytes(std::get<CommandDone>(done).information, {0xAB, 0xCD}));

  const auto error = DecodeFunctionError(kFunctionError);
  ASSERT_TRUE(Ok(error));
  EXPECT_EQ(std::get<FunctionError>(error).errorStatusCode, kErrorLengthMismatch);
}

// Each case starts from a well-formed message and breaks one thing, so the reason can be tied to a
// single check. Only a part of the reason is compared, which leaves the rest of the wording free.
TEST(MbimCodec, RefusesMalformedMessagesWithTheReason) {
  struct Case {
    const char* name;
    Bytes bytes;
    const char* reasonPart;
  };
  // The length field now claims 64 bytes while 52 are present.
  Bytes wrongLength = kFirmwareSet;
  wrongLength[4] = 0x40;
  // Offset 44 is the low byte of InformationBufferLength (12 header, 8 fragment, 16 service id, 4
  // CID, 4 type). It claims 5 bytes where 4 follow, while MessageLength stays correct.
  Bytes wrongBufferLength = kFirmwareSet;
  wrongBufferLength[44] = 0x05;
  // TotalFragments becomes 2: the decoder takes only messages that fit in one fragment.
  Bytes fragmented = kFirmwareSet;
  fragmented[12] = 0x02;
  // The first case keeps 40 bytes, fewer than the 48 fixed ones, though its length field still
  // says 52; shortness must be the reason given. The last case is a well-formed COMMAND_DONE, so
  // its type must be what is refused.
  const Case cases[] = {
      {"short", Bytes(kFirmwareSet.begin(), kFirmwareSet.begin() + 40), "shorter"},
      {"length field", wrongLength, "length field"},
      {"buffer length", wrongBufferLength, "information buffer length"},
      {"fragment", fragmented, "single-fragment"},
      {"type", kFirmwareDone, "message type"},
  };
  for (const Case& c : cases) {
    const auto decoded = DecodeCommand(c.bytes);
    ASSERT_FALSE(Ok(decoded)) << c.name;
    EXPECT_NE(std::get<std::string>(decoded).find(c.reasonPart), std::string::npos)
        << c.name << ": " << std::get<std::string>(decoded);
  }
}

// For an incomplete frame, length is the total needed from its start, not what is missing: 7 bytes
// yield 12, the header size, and once the header is there its length field yields 52. An invalid
// frame has length 0.
TEST(MbimStream, TellsIncompleteFromInvalid) {
  struct Case {
    const char* name;
    Bytes bytes;
    Frame::Kind kind;
    std::size_t length;
  };
  // Byte 5 is the second byte of the little-endian length, so 0x34 becomes 0x2034.
  Bytes tooLong = kFirmwareSet;
  tooLong[5] = 0x20;  // 8244 bytes: above the largest control message
  Bytes belowHeader = kFirmwareSet;
  belowHeader[4] = 0x20;  // 32 bytes: a command cannot be shorter than 48
  // Holds 52 + 16 = 68 bytes; the frame must end at 52 so that the function error stays for the
  // next read.
  Bytes twoMessages = kFirmwareSet;
  twoMessages.insert(twoMessages.end(), kFunctionError.begin(), kFunctionError.end());
  const Case cases[] = {
      {"empty", {}, Frame::kIncomplete, 12},
      {"part of the header", Bytes(kFirmwareSet.begin(), kFirmwareSet.begin() + 7), Frame::kIncomplete, 12},
      {"header only", Bytes(kFirmwareSet.begin(), kFirmwareSet.begin() + 12), Frame::kIncomplete, 52},
      {"all but one byte", Bytes(kFirmwareSet.begin(), kFirmwareSet.end() - 1), Frame::kIncomplete, 52},
      {"whole", kFirmwareSet, Frame::kComplete, 52},
      {"whole and the next", twoMessages, Frame::kComplete, 52},
      {"length beyond the maximum", tooLong, Frame::kInvalid, 0},
      {"length below its type", belowHeader, Frame::kInvalid, 0},
  };
  for (const Case& c : cases) {
    const Frame frame = NextFrame(c.bytes);
    EXPECT_EQ(frame.kind, c.kind) << c.name << " " << frame.reason;
    EXPECT_EQ(frame.length, c.length) << c.name;
    // The reason is filled exactly when the frame is invalid; waiting for more bytes is not an
    // error.
    EXPECT_EQ(frame.kind == Frame::kInvalid, !frame.reason.empty()) << c.name;
  }
}

// Braces are optional and hex digits may be in either case on input, while formatting writes
// braces and capitals.
TEST(MbimUuid, ParsesEitherCaseAndRefusesMalformedText) {
  EXPECT_EQ(ParseUuid(std::string_view("{0ed374cb-f835-4474-bc11-3b3fd76f5641}")), kFirmwareService);
  EXPECT_EQ(ParseUuid(std::string_view("0ED374CB-F835-4474-BC11-3B3FD76F5641")), kFirmwareService);
  EXPECT_EQ(FormatUuid(kFirmwareService), u"{0ED374CB-F835-4474-BC11-3B3FD76F5641}");
  // In turn: empty, one digit short, a letter in place of a dash, a digit beyond F, and the wrong
  // kind of bracket.
  for (const char* bad : {"", "{0ED374CB-F835-4474-BC11-3B3FD76F564}", "{0ED374CBXF835-4474-BC11-3B3FD76F5641}",
                          "{0ED374CB-F835-4474-BC11-3B3FD76F564G}", "[0ED374CB-F835-4474-BC11-3B3FD76F5641]"}) {
    EXPECT_FALSE(ParseUuid(std::string_view(bad))) << bad;
  }
}

// The mapping is not one to one: statuses 1, 2 and 999 share 0x80548212, so a result can't always
// lead back to the status it came from.
TEST(MbimStatus, MapsStatusesToResultsAndBack) {
  struct Case {
    std::uint32_t status;
    std::uint32_t result;
  };
  const Case cases[] = {{0, 0}, {2, 0x80548212u}, {1, 0x80548212u}, {9, 0x80070032u}, {5, 0x80548210u},
                        {3, 0x8054820Au}, {104, 0x80548227u}, {999, 0x80548212u}};
  for (const Case& c : cases) {
    // HRESULT is signed, so failures are negative; the cast lets them compare with the unsigned
    // literals.
    EXPECT_EQ(static_cast<std::uint32_t>(HResultFromStatus(c.status)), c.result) << c.status;
  }
  // Status 9 survives the round trip through 0x80070032, while the general failure 0x80004005
  // becomes kStatusFailure.
  EXPECT_EQ(StatusFromHResult(static_cast<HRESULT>(0x80070032u)), kStatusNoDeviceSupport);
  EXPECT_EQ(StatusFromHResult(static_cast<HRESULT>(0x80004005u)), kStatusFailure);
  EXPECT_EQ(StatusFromHResult(0), kStatusSuccess);
}

}  // namespace
}  // namespace mbn::mbim
