// SPDX-License-Identifier: MIT
#include "control/folder_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "posix/fd.hpp"

namespace kelpot {

FolderLock lock_folder(const char* path) {
    // Kept open for the process's life: the lock lasts as long as the descriptor.
    static posix::UniqueFd held;
    if (held) return FolderLock::held;
    posix::UniqueFd fd(::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return FolderLock::unavailable;
    int r;
    do r = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    while (r != 0 && errno == EINTR);
    if (r == 0) {
        held = std::move(fd);
        return FolderLock::held;
    }
    const int err = errno;
    return err == EWOULDBLOCK ? FolderLock::busy : FolderLock::unavailable;
}

}  // namespace kelpot
