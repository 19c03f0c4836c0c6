// SPDX-License-Identifier: MIT
#include <sys/wait.h>

#include <cerrno>

#include "posix/io.hpp"

namespace posix {

int wait_child(pid_t pid) {
    int status = 0;
    for (;;) {
        if (::waitpid(pid, &status, 0) == pid) return status;
        if (errno != EINTR) return -1;
    }
}

}  // namespace posix
