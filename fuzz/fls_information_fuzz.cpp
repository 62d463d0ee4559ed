// A package's FLSInformation.xml is outside input: reading any text as an image list ends with
// one of the reader's answers, and every row it gives has a name, an MCC and an MNC.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CFLSInformationFile.h"
#include "Mendrake/Parvell.h"
#include "testing/stand_in_root.h"

using namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase;

namespace {

std::filesystem::path g_list;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static const korvo::testing::ScopedTempRoot root;  // a stand-in root of its own
  g_list = root.path() / "FLSInformation.xml";
  // The reader's log lines name the list, not its content: no log, so no log file to grow.
  Parvell::TurnLoggingOff();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::ofstream(g_list, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  std::vector<ListedImage> images;
  int skipped = 0;
  const ImageListRead read = ReadImageListFile(CTString(g_list.string()), &images, &skipped);
  if (read != ImageListRead::kRead && !images.empty()) std::abort();
  for (const ListedImage& image : images) {
    if (image.m_Name.IsEmpty() || image.m_MCC.IsEmpty() || image.m_MNC.IsEmpty()) std::abort();
  }
  return 0;
}
