// SPDX-License-Identifier: MIT
// The file-system seam under the numbered channels: the system calls they make, as one table
// of function pointers. The channels call the file system only through the current run's
// table, so a test can make any one call fail with any errno (or write short) by putting its
// own function in a slot. A call costs one indirect jump; the channels make one per 512-byte
// buffer, never one per byte.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace kelpot {

struct FileSys {
    int (*open)(const char* path, int flags, mode_t mode);
    ssize_t (*read)(int fd, void* buf, std::size_t count);
    ssize_t (*write)(int fd, const void* buf, std::size_t count);
    int (*ftruncate)(int fd, off_t length);
    off_t (*lseek)(int fd, off_t offset, int whence);
    int (*fstat)(int fd, struct stat* st);
    int (*close)(int fd);
};

// The real system calls (the channels' default table).
const FileSys& real_file_sys();

// The current run's table; starts as real_file_sys(). Assign slots to inject faults and
// assign real_file_sys() back when done.
FileSys& file_sys();

}  // namespace kelpot
