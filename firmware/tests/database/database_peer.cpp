// A second process on the same firmware database, started by the tests:
//   database_peer mark <folder>          puts this process's import mark in the folder and ends,
//                                        as an import killed after it made its folder leaves it;
//   database_peer churn <tag> <rounds>   imports one package per round and removes the previous
//                                        round's every second round, through one database
//                                        instance kept open all along, as a front end would;
//   database_peer log <tag> <count>      writes `count` entries into the update history, for
//                                        devices "<tag>-<n>".
// Images are "KM7360 1234.<tag><round> Tag" text files read back by a mediator of its own; each
// failed step is a line on standard output, and the exit code is 0 only when every step held.
#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "Mendrake/Parvell.h"
#include "Varnholt/CFirmwareDatabase.h"
#include "Varnholt/CFirmwareUpdateLogger.h"
#include "Varnholt/FirmwareVersionPayload.h"
#include "database/ImportMark.h"
#include "platform/fs/paths.h"
#include "platform/owned_fd.h"

namespace {

namespace fs = std::filesystem;
using Korvo::Ostrand::BaseComponents::FirmwareDatabase::CFirmwareDatabase;
using Korvo::Ostrand::BaseComponents::FirmwareDatabase::FLS_IMAGE_LOCATION;
using Korvo::Ostrand::BaseComponents::FirmwareDatabase::IFirmwareDatabase;
using Korvo::Ostrand::BaseComponents::FirmwareDatabase::ImportMark;
using Korvo::Ostrand::Interfaces::Varnholt::PAYLOAD_GETFIRMWAREVERSION;

class ImageTextMediator final : public Korvo::Ostrand::Interfaces::Mendrake::IParvellMediator {
 public:
  int Receive(int message, void* payload) override {
    if (message != Korvo::Ostrand::Interfaces::Varnholt::kMsgGetFirmwareVersion || payload == nullptr) return 0;
    auto* request = static_cast<PAYLOAD_GETFIRMWAREVERSION*>(payload);
    std::ifstream in(platform::fs::ToNativePath(static_cast<std::string>(request->m_FilePath)));
    std::string model, version, tag;
    in >> model >> version >> tag;
    request->m_Model = CTString(model);
    request->m_Version = CTString(version);
    request->m_VersionTag = CTString(tag);
    return 0;
  }
};

std::string VersionOf(const std::string& tag, int round) {
  char text[32];
  std::snprintf(text, sizeof text, "1234.%s%04d", tag.c_str(), round);
  return text;
}

// An unpacked package in a new folder of the user's Temp, as the core hands one over.
CTString UnpackedPackage(const std::string& version) {
  CTString folder;
  if (!Parvell::CreateDirectoryInTempDir(&folder, "FLZ")) return CTString();
  const fs::path native = platform::fs::ToNativePath(static_cast<std::string>(folder));
  std::ofstream(native / "img.fls") << "KM7360 " << version << " Tag\n";
  std::ofstream(native / "FLSInformation.xml")
      << "<?xml version=\"1.0\"?>\n<FLSImageList>\n  <FLSImage name=\"img.fls\"><MCC>262</MCC><MNC>01</MNC>"
         "</FLSImage>\n</FLSImageList>\n";
  return folder;
}

bool RemoveVersion(IFirmwareDatabase* database, const std::string& version) {
  std::deque<FLS_IMAGE_LOCATION> rows;
  database->GetInstalledFirmwareFiles(&rows);
  for (const FLS_IMAGE_LOCATION& row : rows) {
    if (static_cast<std::string>(CTString(row.m_pImage->m_Version)) == version) return database->RemoveFirmwareFile(row);
  }
  std::printf("%s is not in this process's table\n", version.c_str());
  return false;
}

int Churn(const std::string& tag, int rounds) {
  ImageTextMediator mediator;
  IFirmwareDatabase* database = CFirmwareDatabase::CreateInstance(&mediator);
  if (database == nullptr) {
    std::printf("the database does not open\n");
    return 2;
  }
  int failures = 0;
  for (int round = 0; round < rounds; ++round) {
    const std::string version = VersionOf(tag, round);
    if (const int added = database->AddFirmwareFile(UnpackedPackage(version)); added != 0) {
      std::printf("import of %s gave %d\n", version.c_str(), added);
      ++failures;
    }
    if (round % 2 == 1 && !RemoveVersion(database, VersionOf(tag, round - 1))) {
      std::printf("removal of %s failed\n", VersionOf(tag, round - 1).c_str());
      ++failures;
    }
  }
  database->Release();
  return failures == 0 ? 0 : 1;
}

int Log(const std::string& tag, int count) {
  for (int entry = 0; entry < count; ++entry) {
    Korvo::Ostrand::Interfaces::Varnholt::CFirmwareUpdateLogger::LogUpdate(
        {CTString(tag + "-" + std::to_string(entry)), CTString("26201"), CTString("KM7360_ABCDEH1.1234.12_35")});
  }
  return 0;
}

int Mark(const fs::path& folder) {
  const platform::OwnedFd open(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  std::optional<ImportMark> mark;
  if (open) mark = ImportMark::Place(open.get());
  // Ends without clearing it, as a killed import would.
  return mark ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string verb = argc > 1 ? argv[1] : "";
  if (verb == "mark" && argc == 3) return Mark(argv[2]);
  if (verb == "churn" && argc == 4) return Churn(argv[2], std::atoi(argv[3]));
  if (verb == "log" && argc == 4) return Log(argv[2], std::atoi(argv[3]));
  std::fprintf(stderr, "usage: database_peer mark <folder> | churn <tag> <rounds> | log <tag> <count>\n");
  return 64;
}
