// SPDX-License-Identifier: MIT
#include "posix/io.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace posix {

namespace {

// Makes step(done) move the bytes from `done` on until all n have gone: again after a signal
// interrupted it, on after a short count; a step that moves no byte ends the transfer with
// the error `at_zero` (0 for the end of a file being read).
template <class Step>
Transfer whole(std::size_t n, int at_zero, Step step) {
    Transfer t;
    while (t.done < n) {
        const ssize_t r = step(t.done);
        if (r > 0) {
            t.done += static_cast<std::size_t>(r);
        } else if (r == 0) {
            t.error = at_zero;
            break;
        } else if (errno != EINTR) {
            t.error = errno;
            break;
        }
    }
    return t;
}

}  // namespace

Transfer write_all(int fd, const void* data, std::size_t n) {
    const auto* p = static_cast<const char*>(data);
    return whole(n, ENOSPC, [&](std::size_t done) { return ::write(fd, p + done, n - done); });
}

namespace {
// The standard streams are the process's, and so is the first failure writing to them.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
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

Transfer write_all_waiting(int fd, std::string_view bytes, int poll_ms) {
    Transfer total;
    for (;;) {
        const Transfer t = write_all(fd, bytes.substr(total.done));
        total.done += t.done;
        total.error = t.error;
        if (t.error != EAGAIN) return total;
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, poll_ms) < 0 && errno != EINTR) {
            total.error = errno;
            return total;
        }
    }
}

Transfer read_all(int fd, void* buf, std::size_t n) {
    auto* p = static_cast<char*>(buf);
    return whole(n, 0, [&](std::size_t done) { return ::read(fd, p + done, n - done); });
}

Transfer pread_all(int fd, void* buf, std::size_t n, off_t offset) {
    auto* p = static_cast<char*>(buf);
    return whole(n, 0, [&](std::size_t done) {
        return ::pread(fd, p + done, n - done, offset + static_cast<off_t>(done));
    });
}

ssize_t read_some(int fd, void* buf, std::size_t n) {
    for (;;) {
        const ssize_t r = ::read(fd, buf, n);
        if (r >= 0 || errno != EINTR) return r;
    }
}

}  // namespace posix
