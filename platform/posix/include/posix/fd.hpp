// SPDX-License-Identifier: MIT
// A file descriptor with one owner: closed when the owner goes or takes another, moved but
// never copied, so no path out of a function leaks it or closes it twice.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace posix {

class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept {
        if (this != &o) reset(o.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }

    // Gives the descriptor up without closing it.
    int release() noexcept {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes the descriptor held (its errors unseen) and holds fd instead.
    void reset(int fd = -1) noexcept {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    // Closes the descriptor and says how that went: 0, or the errno of close, which on a file
    // being written can be the first news of a failed write. The descriptor is gone either
    // way (Linux never keeps it open after close, EINTR included).
    int close() noexcept {
        const int fd = release();
        if (fd < 0 || ::close(fd) == 0) return 0;
        return errno;
    }

  private:
    int fd_ = -1;
};

// The two ends of a pipe.
struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

// A new pipe, made with pipe2's `flags` (O_CLOEXEC, O_NONBLOCK); both ends empty when it
// could not be made (errno says why).
inline Pipe make_pipe(int flags) {
    int ends[2];
    // NOLINTNEXTLINE(kelpot-owning-fd) the ends go to their owners at once
    if (::pipe2(ends, flags) != 0) return {};
    return {UniqueFd(ends[0]), UniqueFd(ends[1])};
}

}  // namespace posix
