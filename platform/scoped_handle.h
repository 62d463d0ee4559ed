// An owning guard for kernel-object handles, so a function with several return paths closes what
// it opened exactly once, whichever path it leaves by.
#pragma once

#include <utility>

#include "platform/kernel_object.h"

namespace platform {

// Owns one kernel-object handle and closes it with CloseHandle when the scope ends.
class ScopedHandle {
 public:
  ScopedHandle() = default;
  explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
  ~ScopedHandle() { reset(); }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  ScopedHandle(ScopedHandle&& other) noexcept : handle_(other.release()) {}
  ScopedHandle& operator=(ScopedHandle&& other) noexcept {
    if (this != &other) {
      reset(other.release());
    }
    return *this;
  }

  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  // Where a call fills in a handle: the guard gives up what it held first.
  HANDLE* put() {
    reset();
    return &handle_;
  }
  // Gives the handle up without closing it.
  HANDLE release() { return std::exchange(handle_, nullptr); }
  // Closes the handle held, if any, and holds the one given.
  void reset(HANDLE handle = nullptr) {
    const HANDLE old = std::exchange(handle_, handle);
    if (old != nullptr) {
      CloseHandle(old);
    }
  }
  // Closes now, for callers that report a failed close; false with the last error.
  bool Close() { return CloseHandle(release()); }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace platform
