// Waiting until a writer's file reaches a size. Writers report their size through a plain
// function, so the watch is one per process: hand NoteFileSize to the writer.
#pragma once

#include <chrono>

namespace korvo::testing {

// The writer's callback: the file now has `size` bytes. NoteFileSize(0) starts a new watch.
void NoteFileSize(int size);

// True once a reported size is at least `size`; false when `patience` passed first.
bool WaitForFileSize(int size, std::chrono::milliseconds patience);

}  // namespace korvo::testing
