/*
 * Creates and opens events, mutexes, semaphores and file mappings that processes share by name. A
 * name is turned into paths, the namespace lock is taken, SharedFile::Open opens or creates the
 * backing file, and a handle is built over it before the lock is released. The three
 * synchronisation objects share this path through OpenRecordObject and keep a fixed-size record in
 * the mapped file, while a file mapping keeps only the file. Calls that create without a name skip
 * the namespace altogether. Failures give a null handle.
 */
#include "platform/ipc/named_objects.h"

#include <functional>
#include <optional>

#include "platform/error/last_error.h"
#include "platform/ipc/mapping.h"
#include "platform/ipc/object_name.h"
#include "platform/ipc/record_regions.h"
#include "platform/ipc/shared_file.h"
#include "platform/sync/wait.h"
#include "platform/sync/waitable.h"

namespace platform::ipc {
namespace {

// A named object's record: the shared mapping of its data, and this handle's hold on the file.
class NamedRecord final : public sync::RecordStorage {
 public:
  NamedRecord(std::unique_ptr<SharedFile> file, std::shared_ptr<MappedData> data)
      : file_(std::move(file)), data_(std::move(data)) {}
  // data_ is shared by the handles in this process that use the same mapping, so a count of 1
  // means that this record is the last of them.
  bool LastUserInProcess() const override { return data_.use_count() == 1; }

 private:
  std::unique_ptr<SharedFile> file_;  // released last: the close protocol runs after unmapping
  std::shared_ptr<MappedData> data_;
};

// The object's files, in a folder fit to use; nullopt with the last error set.
std::optional<ObjectPaths> UsablePaths(std::string_view name) {
  auto paths = PathsForName(name);
  if (!paths) {
    error::SetLastError(ERROR_INVALID_NAME);
    return std::nullopt;
  }
  // Runs only for a valid name, and comes before the lock because the object's files lie in this
  // folder.
  if (!PrepareObjectFolder()) return std::nullopt;
  return paths;
}

// Opens, or with `create` creates, a named event, mutex or semaphore, and builds its handle
// while the namespace lock is still held, so nobody else sees it half made.
template <typename Record, typename Build>
HANDLE OpenRecordObject(std::string_view name, ObjectKind kind,
                        std::function<void(Record&)> initialise, Build build) {
  const auto paths = UsablePaths(name);
  if (!paths) return nullptr;
  // Stays empty when there is no initialiser, which makes the call below open an existing object
  // and never create one.
  std::optional<SharedFile::CreateRequest> create;
  if (initialise) {
    // Captures initialise by reference, which holds because create is used only while this
    // function runs.
    create = SharedFile::CreateRequest{sizeof(Record), [&](void* data) {
                                         initialise(*static_cast<Record*>(data));
                                         return true;
                                       }};
  }
  // Lives until the function returns, so it also covers build and the settling of the last error.
  const NamespaceLock lock(paths->namespaceLock);
  bool created = false;
  auto file = SharedFile::Open(lock, *paths, kind, create, &created);
  if (file == nullptr) return nullptr;
  if (file->dataSize() != sizeof(Record)) {  // made by an incompatible build
    error::SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto data = SharedRecordData(*file);
  if (data == nullptr) return nullptr;
  // Refers to the mapped memory and not to the pointer, so it stays good when data is moved into
  // the NamedRecord below, which keeps the mapping alive.
  auto& record = *static_cast<Record*>(data->data());
  HANDLE handle = build(record, std::make_unique<NamedRecord>(std::move(file), std::move(data)), created);
  // Set after build, so that nothing done there hides the answer. A caller that creates learns
  // from ERROR_ALREADY_EXISTS that it got an existing object; a plain open leaves the last error
  // alone.
  if (handle != nullptr && create) error::SetLastError(created ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
  return handle;
}

HANDLE OpenMutexObject(std::string_view name, bool create, bool initialOwner) {
  std::function<void(sync::MutexRecord&)> initialise;
  // Turns false only if a new record was set up and that failed. For an existing mutex the
  // initialiser does not run and the flag stays true.
  bool initialised = true;
  if (create) initialise = [&](sync::MutexRecord& record) { initialised = sync::InitMutexRecord(record, true); };
  return OpenRecordObject<sync::MutexRecord>(
      name, ObjectKind::Mutex, initialise,
      [&](sync::MutexRecord& record, std::unique_ptr<NamedRecord> storage, bool created) -> HANDLE {
        if (!initialised) {
          error::SetLastErrorFromErrno();
          return nullptr;
        }
        auto mutex = std::make_unique<sync::Mutex>(record, true, std::move(storage));
        // Done while the namespace lock is held, so no other process can open the mutex first. For
        // an existing mutex initialOwner has no effect, and the caller has to wait for it like
        // everyone else.
        if (created && initialOwner) mutex->TryAcquire();  // nobody else can have it yet
        return mutex.release();
      });
}

// An empty initialise only opens, and one that is set creates the event if it is missing. The
// semaphore function below works the same way.
HANDLE OpenEventObject(std::string_view name, std::function<void(sync::EventRecord&)> initialise) {
  return OpenRecordObject<sync::EventRecord>(
      name, ObjectKind::Event, std::move(initialise),
      [](sync::EventRecord& record, std::unique_ptr<NamedRecord> storage, bool) -> HANDLE {
        return new sync::Event(record, true, std::move(storage));
      });
}

HANDLE OpenSemaphoreObject(std::string_view name, std::function<void(sync::SemaphoreRecord&)> initialise) {
  return OpenRecordObject<sync::SemaphoreRecord>(
      name, ObjectKind::Semaphore, std::move(initialise),
      [](sync::SemaphoreRecord& record, std::unique_ptr<NamedRecord> storage, bool) -> HANDLE {
        return new sync::Semaphore(record, true, std::move(storage));
      });
}

}  // namespace

HANDLE CreateMutex(bool initialOwner, std::string_view name) {
  if (name.empty()) return sync::CreateMutex(initialOwner);
  return OpenMutexObject(name, true, initialOwner);
}

HANDLE CreateEvent(bool manualReset, bool initialState, std::string_view name) {
  if (name.empty()) return sync::CreateEvent(manualReset, initialState);
  // Copies the two flags into the function object. They matter only when the event is new, and an
  // existing one keeps its state.
  return OpenEventObject(name, [=](sync::EventRecord& record) {
    sync::InitEventRecord(record, manualReset, initialState);
  });
}

HANDLE CreateSemaphore(LONG initialCount, LONG maximumCount, std::string_view name) {
  // Checked before the name is looked at, so bad counts are refused even if a semaphore of that
  // name exists and the counts would go unused.
  if (!sync::Semaphore::ValidCounts(initialCount, maximumCount)) {
    error::SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (name.empty()) return sync::CreateSemaphore(initialCount, maximumCount);
  return OpenSemaphoreObject(name, [=](sync::SemaphoreRecord& record) {
    sync::InitSemaphoreRecord(record, initialCount, maximumCount);
  });
}

HANDLE OpenMutex(std::string_view name) { return OpenMutexObject(name, false, false); }
HANDLE OpenEvent(std::string_view name) { return OpenEventObject(name, nullptr); }
HANDLE OpenSemaphore(std::string_view name) { return OpenSemaphoreObject(name, nullptr); }

HANDLE CreateFileMapping(std::uint64_t size, std::string_view name) {
  if (size == 0) {
    error::SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The size is the only thing a new mapping needs, so no initialiser is given.
  const SharedFile::CreateRequest create{size, nullptr};  // a fresh file reads as zeros
  if (name.empty()) {
    auto file = SharedFile::CreateAnonymous(ObjectKind::Mapping, create);
    return file == nullptr ? nullptr : new FileMapping(std::move(file));
  }
  const auto paths = UsablePaths(name);
  if (!paths) return nullptr;
  const NamespaceLock lock(paths->namespaceLock);
  bool created = false;
  auto file = SharedFile::Open(lock, *paths, ObjectKind::Mapping, create, &created);
  if (file == nullptr) return nullptr;
  // Both outcomes give a usable handle, and only the last error tells a new mapping from an
  // existing one.
  error::SetLastError(created ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
  return new FileMapping(std::move(file));
}

HANDLE OpenFileMapping(std::string_view name) {
  const auto paths = UsablePaths(name);
  if (!paths) return nullptr;
  const NamespaceLock lock(paths->namespaceLock);
  // Open asks for this flag, but without a create request nothing can be created and the result is
  // not looked at.
  bool created = false;
  auto file = SharedFile::Open(lock, *paths, ObjectKind::Mapping, std::nullopt, &created);
  return file == nullptr ? nullptr : new FileMapping(std::move(file));
}

std::string NamedObjectFailure(DWORD lastError) {
  // A fault of the object folder comes before the error code, since it says more about the cause
  // than a general message does.
  if (std::string problem = ObjectFolderProblem(); !problem.empty()) return problem;
  std::string text = error::MessageTextUtf8(lastError);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text + " (error " + std::to_string(lastError) + ")";
}

std::uint64_t GetMappingSize(HANDLE mapping) {
  // The cast gives null both for a null handle and for a handle of another kind, so both end in
  // ERROR_INVALID_HANDLE and size 0. CreateFileMapping refuses size 0, so that answer does not
  // clash with a mapping made there.
  auto* object = dynamic_cast<FileMapping*>(mapping);
  if (object == nullptr) {
    error::SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return object->file().dataSize();
}

}  // namespace platform::ipc
