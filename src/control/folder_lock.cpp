// SPDX-License-Identifier: MIT
#include "control/folder_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace kelpot {

FolderLock lock_folder(const char* path) {
    // Kept open for the process's life: the lock lasts as long as the descriptor.
    static int held_fd = -1;
    if (held_fd >= 0) return FolderLock::held;
    const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return FolderLock::unavailable;
    int r;
    do r = ::flock(fd, LOCK_EX | LOCK_NB);
    while (r != 0 && errno == EINTR);
    if (r == 0) {
        held_fd = fd;
        return FolderLock::held;
    }
    const int err = errno;
    ::close(fd);
    return err == EWOULDBLOCK ? FolderLock::busy : FolderLock::unavailable;
}

}  // namespace kelpot
