#include "platform/dynlib/dynlib.h"

#include <dlfcn.h>

#include <filesystem>
#include <string>

#include "platform/error/last_error.h"
#include "platform/fs/paths.h"
#include "platform/text/codec.h"

namespace platform::dynlib {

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

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    const char a = text[text.size() - suffix.size() + i];
    const char b = suffix[i];
    if ((a >= 'A' && a <= 'Z' ? a + 32 : a) != b) return false;
  }
  return true;
}

void* Open(const std::filesystem::path& file) { return ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL); }

}  // namespace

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
    if (library == nullptr) library = ::dlopen(soName.c_str(), RTLD_NOW | RTLD_LOCAL);
  } else {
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

FARPROC GetProcAddress(HMODULE module, const char* procName) {
  if (module == nullptr) {
    error::SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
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
  delete module;
  return true;
}

}  // namespace platform::dynlib
