// SPDX-License-Identifier: MIT
// Whole transfers: a call returns only when every byte asked for has gone (or, reading, when
// the file ends) or a real error stops it. A signal that interrupts the system call
// (EINTR) and a short count are never errors: the transfer goes on where it stopped.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <string_view>

namespace posix {

struct Transfer {
    std::size_t done = 0;  // bytes moved, also when an error stopped the transfer
    int error = 0;         // errno of the failed call, else 0
    bool ok() const { return error == 0; }
};

// Makes `call` (a system call: -1 with errno on failure) again for as long as a signal
// interrupts it; what the last one returned.
template <class Call>
auto again_on_eintr(Call call) {
    for (;;) {
        const auto r = call();
        if (r >= 0 || errno != EINTR) return r;
    }
}

// The loop of every whole transfer here, for a caller that moves the bytes through calls of
// its own: step(done) moves bytes from `done` on (returning what read(2) or write(2) would),
// again after a signal interrupted it, on after a short count, until all n have gone. A step
// that moves no byte ends the transfer with the error `at_zero` (0 for the end of a file
// being read).
template <class Step>
Transfer whole_transfer(std::size_t n, int at_zero, Step step) {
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

// All n bytes, or the errno that stopped them (EAGAIN on a non-blocking descriptor that is
// full: wait for POLLOUT and write the rest). A write that takes no byte counts as ENOSPC.
Transfer write_all(int fd, const void* data, std::size_t n);
inline Transfer write_all(int fd, std::string_view bytes) {
    return write_all(fd, bytes.data(), bytes.size());
}

// Failed writes of the process's own standard output and error, kept for its end: a program
// notes each such transfer, and says at the end that one failed. A reader that went away
// (EPIPE) is no failure of the writer's and is not kept.
void note_standard_write(const Transfer& t);
// The errno of the first failed write noted, or 0.
int standard_write_error();
// When a write was noted failed: "PROGRAM: write error: REASON" and `line_end` on standard
// error (as far as it still takes anything); true then.
bool report_standard_write_error(std::string_view program, std::string_view line_end = "\n");

// All of bytes to a non-blocking descriptor (a terminal, a pipe): when it is full, waits until
// it takes more, at most poll_ms each time (-1: for as long as it takes). Async-signal-safe.
Transfer write_all_waiting(int fd, std::string_view bytes, int poll_ms);
// The same, within timeout_ms (>= 0) in all: what has not gone by then is left, with ETIMEDOUT.
Transfer write_all_within(int fd, std::string_view bytes, int timeout_ms);

// Up to n bytes: fewer only at the end of the file (error 0) or on an error.
Transfer read_all(int fd, void* buf, std::size_t n);
// The same at an offset, without moving the file position.
Transfer pread_all(int fd, void* buf, std::size_t n, off_t offset);

// One read(2), made again only when a signal interrupted it: for pipes and terminals, where
// the bytes there now are wanted without waiting for more. 0 at the end, -1 with errno set.
ssize_t read_some(int fd, void* buf, std::size_t n);

// waitpid(2) for one child, made again when a signal interrupts it: the child's status, or -1
// with errno set.
int wait_child(pid_t pid);

}  // namespace posix
