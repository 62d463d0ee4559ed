// An owning guard for a resource released by a call of its own (a kernel-object handle, a file
// descriptor), so a function with several return paths releases what it got exactly once,
// whichever path it leaves by.
#pragma once

#include <utility>

namespace platform {

// Traits: `Value` (the resource's type), `kNone` (the value that holds nothing) and
// `static bool Close(Value)` (releases it; false on failure).
template <typename Traits>
class ScopedResource {
 public:
  using Value = typename Traits::Value;

  ScopedResource() = default;
  explicit ScopedResource(Value value) : value_(value) {}
  ~ScopedResource() { reset(); }
  ScopedResource(const ScopedResource&) = delete;
  ScopedResource& operator=(const ScopedResource&) = delete;
  ScopedResource(ScopedResource&& other) noexcept : value_(other.release()) {}
  ScopedResource& operator=(ScopedResource&& other) noexcept {
    if (this != &other) {
      reset(other.release());
    }
    return *this;
  }

  Value get() const { return value_; }
  explicit operator bool() const { return value_ != Traits::kNone; }
  // Where a call fills in a resource: the guard gives up what it held first.
  Value* put() {
    reset();
    return &value_;
  }
  // Gives the resource up without releasing it.
  Value release() { return std::exchange(value_, Traits::kNone); }
  // Releases the resource held, if any, and holds the one given.
  void reset(Value value = Traits::kNone) {
    const Value old = std::exchange(value_, value);
    if (old != Traits::kNone) {
      Traits::Close(old);
    }
  }
  // Releases now, for callers that report a failed release; false (with the call's own error).
  bool Close() { return Traits::Close(release()); }

 private:
  Value value_ = Traits::kNone;
};

}  // namespace platform
