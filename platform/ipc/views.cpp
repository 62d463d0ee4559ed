#include <map>
#include <mutex>

#include "platform/error/last_error.h"
#include "platform/ipc/mapping.h"
#include "platform/ipc/named_objects.h"

namespace platform::ipc {
namespace {

// Win32 number for an address that is not the start of a view.
constexpr DWORD kErrorInvalidAddress = 487;

// A view keeps its own hold on the file, so the mapping outlives a closed mapping handle.
struct View {
  std::unique_ptr<SharedFile> hold;  // released last: the close protocol runs after unmapping
  std::unique_ptr<MappedData> data;
};

struct ViewTable {
  std::mutex lock;
  std::map<const void*, View> byAddress;
};

ViewTable& TheViews() {
  static auto* views = new ViewTable;  // never destroyed: views may be unmapped during exit
  return *views;
}

}  // namespace

void* MapViewOfFile(HANDLE mapping) {
  auto* object = dynamic_cast<FileMapping*>(mapping);
  if (object == nullptr) {
    error::SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  View view;
  view.hold = object->file().Reopen();
  if (view.hold == nullptr) return nullptr;
  view.data = MappedData::Map(view.hold->fd(), view.hold->dataSize());
  if (view.data == nullptr) return nullptr;
  void* address = view.data->data();
  ViewTable& views = TheViews();
  const std::lock_guard guard(views.lock);
  views.byAddress.emplace(address, std::move(view));
  return address;
}

bool UnmapViewOfFile(const void* address) {
  View view;
  {
    ViewTable& views = TheViews();
    const std::lock_guard guard(views.lock);
    const auto found = views.byAddress.find(address);
    if (found == views.byAddress.end()) {
      error::SetLastError(kErrorInvalidAddress);
      return false;
    }
    view = std::move(found->second);
    views.byAddress.erase(found);
  }
  return true;  // `view` unmaps and lets go of the file here, outside the table's lock
}

}  // namespace platform::ipc
