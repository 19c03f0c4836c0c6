// SPDX-License-Identifier: MIT
#include "posix/io.hpp"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

namespace posix {

Transfer write_all(int fd, const void* data, std::size_t n) {
    const auto* p = static_cast<const char*>(data);
    return whole_transfer(n, ENOSPC,
                          [&](std::size_t done) { return ::write(fd, p + done, n - done); });
}

namespace {
// The first failed write of the process's own standard output or error: the streams are the
// process's, and so is what it says of them at its end.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): the process's own
int g_standard_write_error = 0;
}  // namespace

void note_standard_write(const Transfer& t) {
    if (t.error != 0 && t.error != EPIPE && g_standard_write_error == 0)
        g_standard_write_error = t.error;
}

int standard_write_error() { return g_standard_write_error; }

bool report_standard_write_error(std::string_view program, std::string_view line_end) {
    if (g_standard_write_error == 0) return false;
    std::string line(program);
    line += ": write error: ";
    line += std::strerror(g_standard_write_error);
    line += line_end;
    (void)write_all(STDERR_FILENO, line);
    return true;
}

namespace {

// Milliseconds from now to `until` on the monotonic clock, 0 once it has passed.
int ms_until(const timespec& until) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const long long ms = (static_cast<long long>(until.tv_sec) - now.tv_sec) * 1000 +
                         (until.tv_nsec - now.tv_nsec) / 1'000'000;
    return ms <= 0 ? 0 : ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// All of bytes to a non-blocking descriptor, waiting for room whenever it is full: at most
// poll_ms a wait (-1: as long as it takes), and no later than *until in all when given (then
// ETIMEDOUT). Async-signal-safe: write, poll, clock_gettime.
Transfer write_waiting(int fd, std::string_view bytes, int poll_ms, const timespec* until) {
    Transfer total;
    for (;;) {
        const Transfer t = write_all(fd, bytes.substr(total.done));
        total.done += t.done;
        total.error = t.error;
        if (t.error != EAGAIN) return total;
        int ms = poll_ms;
        if (until != nullptr) {
            const int left = ms_until(*until);
            if (left == 0) {
                total.error = ETIMEDOUT;
                return total;
            }
            if (ms < 0 || left < ms) ms = left;
        }
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, ms) < 0 && errno != EINTR) {
            total.error = errno;
            return total;
        }
    }
}

}  // namespace

Transfer write_all_waiting(int fd, std::string_view bytes, int poll_ms) {
    return write_waiting(fd, bytes, poll_ms, nullptr);
}

Transfer write_all_within(int fd, std::string_view bytes, int timeout_ms) {
    timespec until{};
    ::clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += timeout_ms / 1000;
    until.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1'000'000;
    if (until.tv_nsec >= 1'000'000'000) {
        ++until.tv_sec;
        until.tv_nsec -= 1'000'000'000;
    }
    return write_waiting(fd, bytes, -1, &until);
}

Transfer read_all(int fd, void* buf, std::size_t n) {
    auto* p = static_cast<char*>(buf);
    return whole_transfer(n, 0, [&](std::size_t done) { return ::read(fd, p + done, n - done); });
}

Transfer pread_all(int fd, void* buf, std::size_t n, off_t offset) {
    auto* p = static_cast<char*>(buf);
    return whole_transfer(n, 0, [&](std::size_t done) {
        return ::pread(fd, p + done, n - done, offset + static_cast<off_t>(done));
    });
}

ssize_t read_some(int fd, void* buf, std::size_t n) {
    return again_on_eintr([&] { return ::read(fd, buf, n); });
}

}  // namespace posix
