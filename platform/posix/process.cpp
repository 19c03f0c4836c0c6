// SPDX-License-Identifier: MIT
#include <sys/wait.h>

#include <cerrno>

#include "posix/io.hpp"

namespace posix {

// Returns the raw wait status, undecoded, or -1 when waitpid does not yield pid.
int wait_child(pid_t pid) {
    int status = 0;
    return again_on_eintr([&] { return ::waitpid(pid, &status, 0); }) == pid ? status : -1;
}

}  // namespace posix
