// A platform handle owned by the process-local table; closed when its last user lets go.
#pragma once

#include "platform/kernel_object.h"
#include "zul/local_objects.h"

namespace kalvex::zul {

class HandleObject final : public LocalObject {
 public:
  explicit HandleObject(HANDLE handle) : handle_(handle) {}
  ~HandleObject() override { platform::CloseHandle(handle_); }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// Turns a platform wait result into a Zul status.
std::int32_t WaitResultToStatus(std::uint32_t waitResult);

}  // namespace kalvex::zul
