// SPDX-License-Identifier: MIT
// One run per folder at a time: an advisory lock on the folder itself.
#pragma once

namespace kelpot {

enum class FolderLock {
    held,         // the current run holds it until it ends
    busy,         // another process holds it
    unavailable,  // the folder cannot be locked (opened, or locks on its file system): no lock
};

// Locks the folder `path` for the current run. The lock is flock(2)'s on the folder's own
// descriptor (close-on-exec, so no command inherits it), which the run keeps: no file is
// made, and the lock goes when the run does, or with the process, however it ends.
FolderLock lock_folder(const char* path = ".");

}  // namespace kelpot
