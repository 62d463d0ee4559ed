// The records of named events, mutexes and semaphores are mapped once per process and shared
// by every handle on the same object, so a robust mutex is always seen at one address and a
// thread's ownership does not depend on which handle it went through.
#pragma once

#include <memory>

#include "platform/ipc/shared_file.h"

namespace platform::ipc {

// The data of `file`, mapped or shared with another handle. Null with the last error.
std::shared_ptr<MappedData> SharedRecordData(const SharedFile& file);

}  // namespace platform::ipc
