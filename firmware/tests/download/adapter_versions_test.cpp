// Version texts of image files read through the stand-in library, and the adapter's answers
// to texts it cannot hold or read.
#include <gtest/gtest.h>

#include <memory>

#include "download_fixture.h"

namespace Korvo::Ostrand::testing {
namespace {

// The expected texts follow from what Image writes: the model, the tag in the first query text,
// and the version in the second. Model and version are joined with a dot, so "1234.12_34" splits
// into major "1234" and minor "12_34".
TEST_F(DownloadTest, AnImagesVersionPropertiesAndComparisonsComeFromItsVersionQueries) {
  CreateAdapter();
  const std::string older = MakeFls("older.fls", Image({{4, 1, "a"}}, "1234.12_34"));
  const std::string newer = MakeFls("newer.fls", Image({{4, 1, "b"}}, "1234.12_35"));

  // The caller owns the returned properties, hence the unique_ptr around the raw pointer.
  std::unique_ptr<wa::IFirmwareProperties> properties(m_Adapter->GetFirmwareProperties(CTString(older.c_str())));
  ASSERT_NE(properties, nullptr);
  EXPECT_EQ(properties->GetModel(), CTString("KM7360_ABCDEH1"));
  EXPECT_EQ(properties->GetMajorVersion(), CTString("1234"));
  EXPECT_EQ(properties->GetMinorVersion(), CTString("12_34"));
  EXPECT_EQ(properties->GetVersionTag(), CTString("OPERATOR_X"));
  EXPECT_EQ(m_Adapter->GetFirmwareVersionText(CTString(older.c_str())), CTString("KM7360_ABCDEH1.1234.12_34"));

  // The sign describes the first argument: 12_35 against the file's 12_34 gives 1, the older file
  // against the newer gives -1, and a file against itself gives 0.
  EXPECT_EQ(m_Adapter->CompareWithFirmwareFile("KM7360_ABCDEH1.1234.12_35", CTString(older.c_str())), 1);
  EXPECT_EQ(m_Adapter->CompareFirmwareFiles(CTString(older.c_str()), CTString(newer.c_str())), -1);
  EXPECT_EQ(m_Adapter->CompareFirmwareFiles(CTString(newer.c_str()), CTString(newer.c_str())), 0);

  // Nothing creates this file, so its version cannot be read. A comparison with an unreadable side
  // answers 100, which cannot be mistaken for -1, 0 or 1.
  const CTString missing((m_root.path() / "missing.fls").string().c_str());
  EXPECT_EQ(m_Adapter->GetFirmwareProperties(missing), nullptr);
  EXPECT_TRUE(m_Adapter->GetFirmwareVersionText(missing).IsEmpty());
  EXPECT_EQ(m_Adapter->CompareWithFirmwareFile(nullptr, CTString(older.c_str())), 100);
  EXPECT_EQ(m_Adapter->CompareWithFirmwareFile("KM7360_ABCDEH1.1234.12_35", CTString()), 100);
  EXPECT_EQ(m_Adapter->CompareWithFirmwareFile("KM7360_ABCDEH1.1234.12_35", missing), 100);
  EXPECT_EQ(m_Adapter->CompareFirmwareFiles(CTString(), CTString(newer.c_str())), 100);
  EXPECT_EQ(m_Adapter->CreateFirmwareProperties(nullptr, CTString()), nullptr);
  EXPECT_EQ(m_Adapter->CreateFirmwareProperties("no version here", CTString()), nullptr);
}

TEST_F(DownloadTest, VersionTextsLongerThanTheirFiftyFiveCharacterBuffersCompareAsUnreadable) {
  CreateAdapter();
  const std::string word = "KM7360_ABCDEH1.1234.12_34";
  // The word has 25 characters, so 29 times 'p', a space and the word make exactly 55. One more
  // 'p' makes 56, and a cut to 55 would drop the final 4 and leave the version 12_3.
  const std::string fits = std::string(55 - word.size() - 1, 'p') + " " + word;
  const std::string tooLong = "p" + fits;
  ASSERT_EQ(fits.size(), 55u);
  EXPECT_EQ(m_Adapter->CompareVersionTexts(CTString(fits.c_str()), CTString(word.c_str())), 0);
  EXPECT_EQ(m_Adapter->CompareVersionTexts(CTString(tooLong.c_str()), CTString(word.c_str())), 100)
      << "cut to 55 characters it would still read, as another version";
  EXPECT_EQ(m_Adapter->CompareVersionTexts(CTString(word.c_str()), CTString(tooLong.c_str())), 100);
}

TEST_F(DownloadTest, AVersionAnswerFillingTheWholeBufferIsCutAtItsEnd) {
  Script(R"({"results": {"_TRUV_DL_get_sys_version": {"code": 0, "status": "x\nA_B.1234.12_34)" + std::string(2000, 'z') +
         R"("}}})");
  CreateAdapter();
  const std::string file = MakeFls("image.fls", Image({{4, 1, "a"}}));
  const CTString word = m_Adapter->GetFirmwareVersionText(CTString(file.c_str()));
  // The cut answer holds 1023 characters. The word starts after "x" and the line break, which take
  // 2 of them, so 1021 remain of a word that was scripted with 2014.
  EXPECT_EQ(word.GetLength(), 1023 - 2);
}

TEST_F(DownloadTest, MessagesWithoutTheirPayloadOrUnknownAreLoggedAndIgnored) {
  CreateAdapter();
  // Messages are handed straight to the adapter here, with no library call behind them, so
  // payloads can be given that a download would not produce.
  auto* adapter = wa::CWexbrandAdapter::GetInstance();
  for (int message = 0; message <= 5; ++message) EXPECT_EQ(adapter->Receive(message, nullptr), 0);
  int anything = 0;
  EXPECT_EQ(adapter->Receive(7, &anything), 0);
  // The payload is valid this time, so it is the absence of a running download that keeps the
  // percentage from the core.
  adapter->Receive(wa::kMsgProgress, const_cast<char*>("50"));
  EXPECT_TRUE(m_Core.Percents().empty()) << "no downloader: no progress";
  adapter->Receive(wa::kMsgCloseComPort, nullptr);
  EXPECT_TRUE(Calls("_TRUV_DL_close_comm_port").empty()) << "no port was open";
}

}  // namespace
}  // namespace Korvo::Ostrand::testing
