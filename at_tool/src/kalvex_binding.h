// The five entry points of the serial channel library that the tool uses, bound at run time.
#pragma once

#include <cstdint>

#include "platform/dynlib/dynlib.h"

namespace dobrisk {

class HobrinLog;

inline constexpr const char* kKalvexFileName = "KALVEX.dll";

// What the sequences call. An entry point left unbound answers -1.
class IKalvex {
 public:
  virtual ~IKalvex() = default;
  // Loads the library unless it is loaded already, then binds the five entry points.
  virtual void Load(HobrinLog* log) = 0;
  virtual void Unload() = 0;
  virtual bool Loaded() const = 0;
  virtual int SessionOpen(const char* name, const char* options) = 0;
  virtual int SessionClose(int session) = 0;
  virtual int Send(std::uint32_t handle, const char* data, int length) = 0;
  virtual int Recv(std::uint32_t handle, char* buffer, std::uint32_t size) = 0;
  virtual int GetDllVersion(char* buffer) = 0;
};

// The library itself, loaded by file name from the program's folder first.
class KalvexLibrary final : public IKalvex {
 public:
  KalvexLibrary() = default;
  ~KalvexLibrary() override;
  KalvexLibrary(const KalvexLibrary&) = delete;
  KalvexLibrary& operator=(const KalvexLibrary&) = delete;

  void Load(HobrinLog* log) override;
  void Unload() override;
  bool Loaded() const override { return module_ != nullptr; }
  int SessionOpen(const char* name, const char* options) override;
  int SessionClose(int session) override;
  int Send(std::uint32_t handle, const char* data, int length) override;
  int Recv(std::uint32_t handle, char* buffer, std::uint32_t size) override;
  int GetDllVersion(char* buffer) override;

 private:
  using SessionOpenFn = int (*)(const char*, const char*);
  using SessionCloseFn = int (*)(int);
  using SendFn = int (*)(std::uint32_t, const char*, int);
  using RecvFn = int (*)(std::uint32_t, char*, std::uint32_t);
  using GetDllVersionFn = int (*)(char*);

  void UnbindAll();

  HMODULE module_ = nullptr;
  SessionOpenFn sessionOpen_ = nullptr;
  SessionCloseFn sessionClose_ = nullptr;
  SendFn send_ = nullptr;
  RecvFn recv_ = nullptr;
  GetDllVersionFn getDllVersion_ = nullptr;
};

}  // namespace dobrisk
