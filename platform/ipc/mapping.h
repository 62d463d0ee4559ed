// A file-mapping handle: a hold on the mapping's file. Views are mapped in views.cpp.
#pragma once

#include <memory>

#include "platform/ipc/shared_file.h"
#include "platform/kernel_object.h"

namespace platform::ipc {

class FileMapping final : public KernelObject {
 public:
  explicit FileMapping(std::unique_ptr<SharedFile> file) : file_(std::move(file)) {}
  const SharedFile& file() const { return *file_; }

 private:
  std::unique_ptr<SharedFile> file_;
};

}  // namespace platform::ipc
