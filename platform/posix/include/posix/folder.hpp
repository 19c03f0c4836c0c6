// SPDX-License-Identifier: MIT
// Reading a folder's entries: the one pass every look-up that must see the whole folder makes.
#pragma once

#include <dirent.h>

#include <cerrno>

#include "posix/fd.hpp"

namespace posix {

// Calls each(fd, entry) for every entry of the open folder ("." and ".." included), fd being
// the folder's descriptor (for fstatat). Returns 0, or the errno that stopped the reading (the
// entries read before it were given). The folder is closed however this ends, an exception
// from `each` included.
template <class Each>
int for_each_entry(UniqueFd folder, Each each) {
    struct Closer {
        DIR* d;
        ~Closer() { ::closedir(d); }  // closes the folder's descriptor too
    };
    DIR* const d = ::fdopendir(folder.get());
    if (d == nullptr) return errno;
    const int fd = folder.release();
    const Closer closer{d};
    for (;;) {
        errno = 0;
        const struct dirent* de = ::readdir(d);
        if (de == nullptr) return errno;
        each(fd, *de);
    }
}

}  // namespace posix
