// SPDX-License-Identifier: MIT
// One run per folder at a time: an advisory lock on the folder itself.
#pragma once

namespace kelpot {

enum class FolderLock {
    held,         // this process holds it until it ends
    busy,         // another process holds it
    unavailable,  // the folder cannot be locked (opened, or locks on its file system): no lock
};

// Locks the folder `path` for this process. The lock is flock(2)'s on the folder's own
// descriptor (close-on-exec, so no command inherits it): no file is made, and the kernel
// drops the lock when the process ends, however it ends.
FolderLock lock_folder(const char* path = ".");

}  // namespace kelpot
