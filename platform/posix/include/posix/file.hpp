// SPDX-License-Identifier: MIT
// Opening and renaming files in folders other people write into.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>

#include "posix/fd.hpp"

namespace posix {

struct RegularFile {
    UniqueFd fd;  // open on a regular file; empty otherwise
    // It opened but is no regular file (a folder, FIFO, device or socket), or fstat could not
    // tell: closed again.
    bool not_regular = false;
    int error = 0;      // errno of the failed open or fstat, else 0
    struct stat st {};  // the file's status, when open
    explicit operator bool() const { return static_cast<bool>(fd); }
};

// Opens path with flags | O_CLOEXEC, mode for a file O_CREAT makes, and keeps it only when it
// is a regular file. The open never waits: O_NONBLOCK is always given, so a FIFO or a device
// planted under the name cannot block it, and is taken off again afterwards unless flags ask
// for it (reads and writes of a regular file never block either way). With O_NOFOLLOW a
// symbolic link is refused (ELOOP) instead of followed.
RegularFile open_regular(const char* path, int flags, mode_t mode = 0666);

// Renames from to to without ever replacing a file there, even one made a moment ago:
// renameat2(RENAME_NOREPLACE), or, on file systems without it, link and unlink (link refuses
// an existing name too). 0, or errno: EEXIST when to is taken.
int rename_noreplace(const char* from, const char* to);
// The second way on its own.
int rename_noreplace_by_link(const char* from, const char* to);

// Makes the file `path` hold exactly `bytes`, all at once: written beside it as path + ".tmp"
// and renamed over it, so that a run stopped half way leaves the old file or none, never half
// of the new one. 0, or the errno of the step that failed (the ".tmp" file is then removed).
int replace_file(const std::string& path, std::string_view bytes);

}  // namespace posix
