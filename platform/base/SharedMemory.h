#pragma once
// Named shared memory with the lifetime of a Windows file mapping backed by the paging file.
//
// The block's POSIX name is "/" + the given name + ".u<uid>": a Windows name without prefix lives
// in the user's session, while /dev/shm is shared by every user. It is created with mode 0600 and
// used only when its owner is the calling user. Every process that has it open holds a shared
// lock on it; the kernel drops the lock when the process ends, crashes included. A block that no
// live process holds therefore counts as new and comes zeroed, and the last process to close it
// removes the name, as Windows destroys a mapping when its last handle closes.

#include <cstddef>
#include <string>

#include "platform/base/WinTypes.h"

struct NamedSharedMemory;

// Creates or opens the block. Null on failure, with the last error set. On success the last error
// is ERROR_ALREADY_EXISTS when a live process held the block, else ERROR_SUCCESS and the block's
// size bytes are zero (cleared while no other process could hold it).
NamedSharedMemory* CreateNamedSharedMemory(const wchar_t* name, std::size_t size);

// Maps the whole block readable and writable; null on failure.
void* MapNamedSharedMemory(NamedSharedMemory* memory);
void UnmapNamedSharedMemory(NamedSharedMemory* memory, void* view);

// Closes the handle; the last holder of the block removes its name.
void CloseNamedSharedMemory(NamedSharedMemory* memory);

// The POSIX name a block of that name gets for the calling user (for inspection in tests).
std::string NamedSharedMemoryPosixName(const wchar_t* name);
