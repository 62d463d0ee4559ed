#include "platform/ipc/record_regions.h"

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <utility>

#include "platform/error/last_error.h"

namespace platform::ipc {
namespace {

using FileIdentity = std::pair<dev_t, ino_t>;

struct Regions {
  std::mutex lock;
  std::map<FileIdentity, std::weak_ptr<MappedData>> byFile;
};

Regions& TheRegions() {
  static auto* regions = new Regions;  // never destroyed: handles may be closed during exit
  return *regions;
}

}  // namespace

std::shared_ptr<MappedData> SharedRecordData(const SharedFile& file) {
  struct stat status {};
  if (fstat(file.fd(), &status) != 0) {
    error::SetLastErrorFromErrno();
    return nullptr;
  }
  Regions& regions = TheRegions();
  const std::lock_guard guard(regions.lock);
  // A file lives while this process holds it, so its identity cannot be reused meanwhile.
  auto& slot = regions.byFile[FileIdentity(status.st_dev, status.st_ino)];
  if (auto shared = slot.lock()) return shared;
  std::shared_ptr<MappedData> mapped = MappedData::Map(file.fd(), file.dataSize());
  slot = mapped;
  return mapped;
}

}  // namespace platform::ipc
