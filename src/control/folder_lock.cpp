// SPDX-License-Identifier: MIT
#include "control/folder_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "control/control_state.hpp"
#include "posix/fd.hpp"
#include "posix/io.hpp"

namespace kelpot {

FolderLock lock_folder(const char* path) {
    posix::UniqueFd& held = control_state().folder_lock;
    // A repeated call answers from the kept descriptor without looking at `path`: a run locks one
    // folder at most.
    if (held) return FolderLock::held;
    posix::UniqueFd fd(::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return FolderLock::unavailable;
    if (posix::again_on_eintr([&fd] { return ::flock(fd.get(), LOCK_EX | LOCK_NB); }) == 0) {
        // Without this move the descriptor would close on return and drop the lock.
        held = std::move(fd);
        return FolderLock::held;
    }
    // LOCK_NB fails with EWOULDBLOCK instead of waiting; errno is read before `fd` is destroyed.
    return errno == EWOULDBLOCK ? FolderLock::busy : FolderLock::unavailable;
}

}  // namespace kelpot
