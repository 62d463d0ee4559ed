/*
 * Builds the folders, image files and packages the database tests run on, and answers the
 * database's questions about them. An image's model and version come from the file's own text,
 * which both the mediator and the host read through ReadImageWords, so the two cannot disagree. A
 * test fills the folders and sets the host's facts, calls Open, and compares rows flattened to
 * text.
 */
#include "database/database_fixture.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "Mendrake/CZipit.h"
#include "Mendrake/Parvell.h"
#include "Varnholt/FirmwareVersionPayload.h"
#include "testing/peer_process.h"
#include "platform/fs/paths.h"

namespace firmware_data_testing {

using Korvo::Ostrand::BaseComponents::FirmwareDatabase::CFirmwareDatabase;
using Korvo::Ostrand::Interfaces::Varnholt::PAYLOAD_GETFIRMWAREVERSION;

namespace {

struct ImageWords {
  std::string model;
  std::string version;
  std::string tag;
};

// Splits on white space, so "KM7360 1234.00005 Tag" gives three words. A missing or short file
// leaves the remaining words empty rather than failing.
ImageWords ReadImageWords(CTString path) {
  std::istringstream words(ReadFile(platform::fs::ToNativePath(Text(path))));
  ImageWords image;
  words >> image.model >> image.version >> image.tag;
  return image;
}

}  // namespace

std::string Text(CTString text) { return static_cast<std::string>(text); }

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Creates missing parent folders and replaces earlier content. The stream is a temporary, so the
// file is closed when the statement ends and can be read at once.
void WriteFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

std::string ImageText(const std::string& model, const std::string& version, const std::string& tag) {
  return model + " " + version + " " + tag + "\n";
}

// Values go in without XML escaping, so they must not contain markup characters. No rows gives a
// valid, empty list.
std::string ListXml(const std::vector<ListRow>& rows) {
  std::string xml = "<?xml version=\"1.0\"?>\n<FLSImageList>\n";
  for (const ListRow& row : rows) {
    xml += "  <FLSImage name=\"" + row.name + "\"><MCC>" + row.mcc + "</MCC><MNC>" + row.mnc + "</MNC></FLSImage>\n";
  }
  return xml + "</FLSImageList>\n";
}

void MakePackage(const fs::path& archive, const std::vector<std::pair<std::string, std::string>>& entries) {
  // Names and contents travel as program arguments, not inside the script, so they need no
  // quoting. The script finds the archive at argv[1] and the pairs from argv[2] on.
  std::vector<std::string> command = {"python3", "-c",
                                      "import sys, zipfile\n"
                                      "with zipfile.ZipFile(sys.argv[1], \"w\") as z:\n"
                                      "    for i in range(2, len(sys.argv), 2): z.writestr(sys.argv[i], sys.argv[i + 1])",
                                      archive.string()};
  for (const auto& [name, content] : entries) {
    command.push_back(name);
    command.push_back(content);
  }
  const korvo::testing::ProgramResult made = korvo::testing::RunProgram(command);
  ASSERT_EQ(made.exitCode, 0) << made.output;
}

std::vector<std::string> Rows(const std::deque<FLS_IMAGE_LOCATION>& list) {
  std::vector<std::string> rows;
  for (const FLS_IMAGE_LOCATION& row : list) {
    rows.push_back(Text(row.m_Location) + "|" + Text(row.m_pImage->m_MCC) + "|" + Text(row.m_pImage->m_MNC) + "|" +
                   Text(row.m_pImage->m_Version));
  }
  return rows;
}

CTString WindowsPath(const fs::path& path) { return CTString(path.string()); }

std::vector<std::string> FolderNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_directory()) names.push_back(entry.path().filename().string());
  }
  // A directory iterator gives no fixed order, so the names are sorted to make comparisons
  // repeatable.
  return Sorted(std::move(names));
}

std::vector<std::string> Sorted(std::vector<std::string> texts) {
  std::sort(texts.begin(), texts.end());
  return texts;
}

int ImageTextMediator::Receive(int message, void* payload) {
  if (message != Korvo::Ostrand::Interfaces::Varnholt::kMsgGetFirmwareVersion || payload == nullptr) return 0;
  auto* request = static_cast<PAYLOAD_GETFIRMWAREVERSION*>(payload);
  const ImageWords image = ReadImageWords(request->m_FilePath);
  request->m_Model = CTString(image.model);
  request->m_Version = CTString(image.version);
  request->m_VersionTag = CTString(image.tag);
  return 0;
}

bool RecordingHost::GetDeviceInformation(DatabaseDeviceFacts* facts) {
  // Without a device the caller's facts are left untouched.
  if (devicePresent) *facts = device;
  return devicePresent;
}

int RecordingHost::CompareWithFirmwareFile(const char* deviceFirmware, CTString imagePath) {
  const ImageWords image = ReadImageWords(imagePath);
  // Orders the texts character by character: "KM7360.1234.00002" against "KM7360.1234.00005" gives
  // -1, the device being older. This matches version order because the tests write versions with
  // equal digit counts. The library promises only the sign of compare, hence the mapping to -1, 0
  // and 1.
  const int order = std::string(deviceFirmware).compare(image.model + "." + image.version);
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

int RecordingHost::CompareVersionTexts(CTString first, CTString second) { return first.Compare(second); }

CTString RecordingHost::GetFirmwareVersionText(CTString imagePath) {
  const ImageWords image = ReadImageWords(imagePath);
  return CTString(image.model + "." + image.version);
}

void RecordingHost::QueueAutomaticUpdate(CTString mcc, CTString mnc, CTString imagePath) {
  queuedUpdates.push_back(Text(mcc) + "|" + Text(mnc) + "|" + Text(imagePath));
}

void DatabaseTest::SetUp() {
  CTString data;
  ASSERT_TRUE(Parvell::GetProgramDataDir(data));
  // The same folder is kept in two spellings: the native path for file work, and the core's text
  // for matching the locations in rows.
  databaseRoot = platform::fs::ToNativePath(Text(data)) / "FirmwareDatabase";
  databaseRootText = Text(data) + "\\FirmwareDatabase";
  preInstalled = databaseRoot / "PreInstalled";
  userInstalled = databaseRoot / "ParvellInstalled";
  fs::create_directories(preInstalled);
  fs::create_directories(userInstalled);
}

// Releases the database while the mediator, the host and the root it was given are still alive.
void DatabaseTest::TearDown() { Close(); }

IFirmwareDatabase* DatabaseTest::Open() {
  // An earlier instance goes first, so a test can call Open again after changing files or
  // settings. The pointer stays the fixture's to release.
  Close();
  database = CFirmwareDatabase::CreateInstance(&mediator, &host);
  return database;
}

void DatabaseTest::Close() {
  if (database != nullptr) database->Release();
  // Cleared so that a second Close, such as the one in TearDown, does nothing.
  database = nullptr;
}

fs::path DatabaseTest::UnpackedPackage(const std::vector<std::pair<std::string, std::string>>& entries) {
  CTString folder;
  // EXPECT is used because ASSERT returns without a value, which this function's return type does
  // not allow.
  EXPECT_TRUE(Parvell::CreateDirectoryInTempDir(&folder, "FLZ"));
  const fs::path unpacked = platform::fs::ToNativePath(Text(folder));
  const fs::path archive = root.path() / "package.zip";
  MakePackage(archive, entries);
  CZipit zip;
  EXPECT_TRUE(zip.Unzip(CTString(archive.string()), folder));
  fs::remove(archive);
  return unpacked;
}

std::vector<std::string> DatabaseTest::Relative(std::vector<std::string> rows) const {
  for (std::string& row : rows) {
    // Replaces the root only at the start of a row, so a location elsewhere keeps its full text
    // and stands out in a failed comparison.
    if (row.rfind(databaseRootText, 0) == 0) row.replace(0, databaseRootText.size(), "DB");
  }
  return rows;
}

// Needs an open database. The rows are turned into text at once, so the result stays valid after
// Close, unlike the image pointers in the list.
std::vector<std::string> DatabaseTest::Installed() {
  std::deque<FLS_IMAGE_LOCATION> list;
  database->GetInstalledFirmwareFiles(&list);
  return Relative(Rows(list));
}

std::vector<std::string> DatabaseTest::ForDevice(const char* model, const char* plmn) {
  std::deque<FLS_IMAGE_LOCATION> list;
  database->GetFirmwareFilesForDevice(model, plmn, &list);
  return Relative(Rows(list));
}

}  // namespace firmware_data_testing
