// SPDX-License-Identifier: MIT
#include "run/run.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

namespace kelpot {

namespace {

// The seam stands for the system calls themselves: its callers own what open gives and close
// it through the seam (a test's file system has descriptors of its own).
// NOLINTNEXTLINE(kelpot-owning-fd)
int sys_open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
ssize_t sys_read(int fd, void* buf, std::size_t n) { return ::read(fd, buf, n); }
ssize_t sys_write(int fd, const void* buf, std::size_t n) { return ::write(fd, buf, n); }
int sys_ftruncate(int fd, off_t length) { return ::ftruncate(fd, length); }
off_t sys_lseek(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }
int sys_fstat(int fd, struct stat* st) { return ::fstat(fd, st); }
int sys_close(int fd) { return ::close(fd); }

constexpr FileSys kRealFileSys{sys_open,  sys_read,  sys_write, sys_ftruncate,
                               sys_lseek, sys_fstat, sys_close};

}  // namespace

const FileSys& real_file_sys() { return kRealFileSys; }

Run::Run() : previous_(detail::current_run) { detail::current_run = this; }

Run::~Run() {
    if (console_file >= 0) ::close(console_file);
    detail::current_run = previous_;
}

void detail::no_run() { throw std::logic_error("no run built"); }

}  // namespace kelpot
