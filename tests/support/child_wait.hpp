// SPDX-License-Identifier: MIT
// Waiting for a test's child process with a deadline: a child that hangs is killed and
// reaped, and the test fails on it instead of hanging the run.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>

namespace testsupport {

// The usual deadline for a child that should end by itself.
inline constexpr std::chrono::seconds kChildDeadline{60};

// Waits up to `timeout` for the child to end and returns its wait status. Past the
// deadline the child is killed and reaped, and nullopt returned. The wait is on a pidfd
// (or, where the kernel has none, on short sleeps between looks), never a busy loop.
inline std::optional<int> wait_child(pid_t pid,
                                     std::chrono::milliseconds timeout = kChildDeadline) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + timeout;
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    for (;;) {
        int st = 0;
        const pid_t r = ::waitpid(pid, &st, WNOHANG);
        if (r == pid) {
            if (pidfd >= 0) ::close(pidfd);
            return st;
        }
        if (r < 0 && errno != EINTR) break;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(left.count()));
        } else {
            ::poll(nullptr, 0, static_cast<int>(std::min<long>(left.count(), 10)));
        }
    }
    if (pidfd >= 0) ::close(pidfd);
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return std::nullopt;
}

// A wait status as a number: the exit code, 128 + the signal, or 124 (as timeout(1) says)
// when the child had to be killed at the deadline.
inline int exit_number(const std::optional<int>& st) {
    if (!st) return 124;
    return WIFEXITED(*st) ? WEXITSTATUS(*st) : 128 + WTERMSIG(*st);
}

}  // namespace testsupport
