// The exported records and the free functions' answers without a device.
#include <gtest/gtest.h>

#include "core/fake_core_parts.h"
#include "testing/stand_in_root.h"

namespace firmware_test {
namespace {

// Sets just the two fields the ordering cases vary; the rest keep their defaults.
FIRMWARE_INFORMATION Named(const char16_t* name, const char16_t* version) {
  FIRMWARE_INFORMATION record;
  record.m_OperatorName = name;
  record.m_Version = version;
  return record;
}

// Each pair is compared in both directions. Equal records must give false both ways, since a sort
// needs a strict order; a comparison that answered true for equals would break std::sort.
TEST(FirmwareInformation, SortForDisplay) {
  struct Case {
    const char* name;
    FIRMWARE_INFORMATION first, second;
    // The expected answers for (first, second) and for the swapped call.
    bool firstBefore, secondBefore;
  } cases[] = {
      {"equal names and versions", Named(u"O2", u"1234.56789"), Named(u"O2", u"1234.56789"), false, false},
      {"equal names: smaller version first", Named(u"O2", u"1234.56789"), Named(u"O2", u"1234.56790"), true, false},
      {"names decide before versions", Named(u"Aa", u"9999.99999"), Named(u"Ab", u"0000.00000"), true, false},
      {"empty name before every other", Named(u"", u"9999.99999"), Named(u"A", u"0000.00000"), true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FIRMWARE_INFORMATION::SortForDisplay(c.first, c.second), c.firstBefore) << c.name;
    EXPECT_EQ(FIRMWARE_INFORMATION::SortForDisplay(c.second, c.first), c.secondBefore) << c.name;
  }
}

// Covers a null location, an operator that is found, one that is not, and then copies of a filled
// record.
TEST(FirmwareInformation, BuiltFromALocation) {
  const FIRMWARE_INFORMATION empty(nullptr);
  for (const CTString* field : {&empty.m_OperatorName, &empty.m_Model, &empty.m_Version, &empty.m_VersionTag,
                                &empty.m_Location, &empty.m_MCC, &empty.m_MNC, &empty.m_OperatorNameKey}) {
    EXPECT_TRUE(field->IsEmpty());
  }

  // The row's own operator name differs from the one expected for 262/02, so a record that merely
  // copied the row would fail here.
  FLS_IMAGE known(u"262", u"02", u"KM7360_A", u"1234.56789", u"tag", u"ignored");
  BaseComponents::FirmwareDatabase::FLS_IMAGE_LOCATION location{&known, u"C:\\db\\a.fls"};
  const FIRMWARE_INFORMATION record(&location);
  EXPECT_EQ(record.m_OperatorName, u"Vodafone");  // looked up, not taken from the row
  EXPECT_EQ(record.m_OperatorNameKey, u"Vodafone");
  EXPECT_EQ(record.m_Model, u"KM7360_A");
  EXPECT_EQ(record.m_Version, u"1234.56789");
  EXPECT_EQ(record.m_VersionTag, u"tag");
  EXPECT_EQ(record.m_Location, u"C:\\db\\a.fls");
  EXPECT_EQ(record.m_MCC, u"262");
  EXPECT_EQ(record.m_MNC, u"02");

  // For 999/99 no operator name is found: name and key stay empty, yet the network code is still
  // carried over.
  FLS_IMAGE unknown(u"999", u"99", u"KM7360_A", u"1234.56789", u"tag", u"");
  location.m_pImage = &unknown;
  const FIRMWARE_INFORMATION nameless(&location);
  EXPECT_TRUE(nameless.m_OperatorName.IsEmpty());
  EXPECT_TRUE(nameless.m_OperatorNameKey.IsEmpty());
  EXPECT_EQ(nameless.m_MNC, u"99");

  // Assignment and copy construction are tried in turn, the second from the result of the first,
  // so a field lost by either shows up.
  FIRMWARE_INFORMATION copy;
  copy = record;
  EXPECT_EQ(copy.m_OperatorNameKey, u"Vodafone");
  EXPECT_EQ(FIRMWARE_INFORMATION(copy).m_Location, u"C:\\db\\a.fls");
}

TEST(FreeFunctions, WithoutADevice) {
  // Declared before the fake core, so the temporary root is destroyed after it.
  korvo::testing::ScopedTempRoot root;
  ScopedFakeCore fake;
  // Done before the first library call, so that every answer below is given with no device
  // present.
  fake.manager.SetDevice(nullptr);
  // The checked update reports the missing device with a code of its own, while the command
  // variant answers with the general failure.
  EXPECT_EQ(UpdateFirmwareOnDevice(u"262", u"01", u"image.fls", true, false), UpdateNoDevice);
  EXPECT_EQ(UpdateFirmwareOnDeviceCmd(u"image.fls"), UpdateFailed);
  DEVICE_INFORMATION information;
  EXPECT_FALSE(GetDeviceInformation(&information));
  FIRMWARE_RECOMMENDATION recommendation;
  EXPECT_FALSE(SuggestFirmwareForDevice(&recommendation));
  EXPECT_FALSE(DoesDeviceHaveThisFirmware(u"262", u"01", u"image.fls"));
  EXPECT_EQ(AddFirmwareFile(u"package.zip"), 1);  // not a .flz file
}

}  // namespace
}  // namespace firmware_test
