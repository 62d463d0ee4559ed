/*
 * Loads shared libraries through the dynamic loader under Windows-style names and looks up their
 * exports. A name is mapped to its shared object file name, opened, and wrapped in a
 * heap-allocated module that the caller must free once. A second way in loads from an open
 * descriptor by way of its /proc path. Failures of loading and lookup are reported as null plus
 * the thread's last error.
 */
#include "platform/dynlib/dynlib.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/error/last_error.h"
#include "platform/fs/paths.h"
#include "platform/text/codec.h"

namespace platform::dynlib {

// Holds one loader reference, dropped in the destructor. Copying is disabled because a copy would
// drop the same reference twice.
class Module {
 public:
  explicit Module(void* library) : library_(library) {}
  ~Module() { ::dlclose(library_); }
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  void* library() const { return library_; }

 private:
  void* library_;
};

namespace {

// Only `text` is folded, and only for ASCII letters, so `suffix` must be given in lower case.
bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    const char a = text[text.size() - suffix.size() + i];
    const char b = suffix[i];
    if ((a >= 'A' && a <= 'Z' ? a + 32 : a) != b) return false;
  }
  return true;
}

// RTLD_NOW makes unresolved symbols fail the load here rather than at a first call; RTLD_LOCAL
// keeps the library's symbols from resolving those of libraries loaded later.
void* Open(const std::filesystem::path& file) { return ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL); }

}  // namespace

// A name ending in .so stays as it is, without a lib prefix. Other extensions are kept: "a.b"
// becomes "liba.b.so".
std::string SharedObjectName(std::string_view fileName) {
  std::string name(fileName);
  if (EndsWithNoCase(name, ".so")) return name;
  if (EndsWithNoCase(name, ".dll")) name.resize(name.size() - 4);
  return "lib" + name + ".so";
}

HMODULE LoadLibrary(std::string_view fileName) {
  const auto separator = fileName.find_last_of("\\/");
  void* library = nullptr;
  if (separator == std::string_view::npos) {
    const std::string soName = SharedObjectName(fileName);
    library = Open(fs::ProgramFolder() / soName);
    // The name has no slash, so dlopen searches the system's library path.
    if (library == nullptr) library = ::dlopen(soName.c_str(), RTLD_NOW | RTLD_LOCAL);
  } else {
    // The separator stays with the folder part, so a file directly under the root still has a
    // non-empty folder.
    const std::filesystem::path folder = fs::ToNativePath(fileName.substr(0, separator + 1));
    library = Open(folder / SharedObjectName(fileName.substr(separator + 1)));
  }
  if (library == nullptr) {
    error::SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  error::SetLastError(ERROR_SUCCESS);
  return new Module(library);
}

HMODULE LoadLibrary(std::u16string_view fileName) { return LoadLibrary(text::Utf16ToUtf8(fileName)); }

namespace {

// The names of the libraries loaded now, as the loader knows them.
std::set<std::string> LoadedNames() {
  std::set<std::string> names;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        if (info->dlpi_name != nullptr) static_cast<std::set<std::string>*>(data)->insert(info->dlpi_name);
        return 0;
      },
      &names);
  return names;
}

std::string DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

HMODULE LoadLibraryFromDescriptor(int fd) {
  // The loader hands out a loaded library whose name matches without opening the file: a library
  // loaded earlier through a descriptor of this number (closed since) must not stand in for this
  // one, so a number no loaded library is named after is used.
  const std::set<std::string> loaded = LoadedNames();
  int number = fd;
  std::vector<int> copies;
  while (number >= 0 && loaded.count(DescriptorPath(number)) != 0) {
    // Takes the lowest free descriptor above `number`. If 5 is already a loaded name, the next try
    // is 6 or higher; when duplication fails, -1 ends the loop and the load fails.
    number = ::fcntl(fd, F_DUPFD_CLOEXEC, number + 1);
    if (number >= 0) copies.push_back(number);
  }
  void* library = number >= 0 ? ::dlopen(DescriptorPath(number).c_str(), RTLD_NOW | RTLD_LOCAL) : nullptr;
  // The copies are needed only while dlopen opens the path; a loaded library stays mapped without
  // them. The caller's `fd` is not among them.
  for (const int copy : copies) ::close(copy);
  if (library == nullptr) {
    error::SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  error::SetLastError(ERROR_SUCCESS);
  return new Module(library);
}

FARPROC GetProcAddress(HMODULE module, const char* procName) {
  if (module == nullptr) {
    error::SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // A null name takes the same path as a name that is not found.
  void* symbol = procName != nullptr ? ::dlsym(module->library(), procName) : nullptr;
  if (symbol == nullptr) {
    error::SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  error::SetLastError(ERROR_SUCCESS);
  return reinterpret_cast<FARPROC>(symbol);
}

bool FreeLibrary(HMODULE module) {
  if (module == nullptr) {
    error::SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  // Destroying the module calls dlclose, so neither the handle nor function pointers taken from it
  // should be used afterwards. Success leaves the last error as it was.
  delete module;
  return true;
}

}  // namespace platform::dynlib
