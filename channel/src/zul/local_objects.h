// The process-local side of Zul objects. A Zul object in shared memory keeps only a 32-bit
// index; the OS handle, lock or pointer it stands for lives here, in a table of this process.
#pragma once

#include <cstdint>
#include <memory>

namespace kalvex::zul {

class LocalObject {
 public:
  LocalObject() = default;
  LocalObject(const LocalObject&) = delete;
  LocalObject& operator=(const LocalObject&) = delete;
  virtual ~LocalObject() = default;
};

// Index of the new entry; never 0, which stands for "no object".
std::uint32_t AddLocal(std::shared_ptr<LocalObject> object);

// The entry, kept alive for the caller even if another thread removes it meanwhile.
std::shared_ptr<LocalObject> FindLocal(std::uint32_t index);

template <typename T>
std::shared_ptr<T> FindLocalAs(std::uint32_t index) {
  return std::dynamic_pointer_cast<T>(FindLocal(index));
}

// Removes the entry and hands it back (null when there was none).
std::shared_ptr<LocalObject> RemoveLocal(std::uint32_t index);

}  // namespace kalvex::zul
