// SPDX-License-Identifier: MIT
#include "posix/file.hpp"

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "posix/io.hpp"

namespace posix {

RegularFile open_regular(const char* path, int flags, mode_t mode) {
    RegularFile f;
    UniqueFd fd(::open(path, flags | O_NONBLOCK | O_CLOEXEC, mode));
    if (!fd) {
        f.error = errno;
        return f;
    }
    if (::fstat(fd.get(), &f.st) != 0) f.error = errno;
    if (f.error != 0 || !S_ISREG(f.st.st_mode)) {
        f.not_regular = true;
        return f;
    }
    if ((flags & O_NONBLOCK) == 0)
        ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    f.fd = std::move(fd);
    return f;
}

int rename_noreplace_by_link(const char* from, const char* to) {
    if (::link(from, to) != 0) return errno;
    ::unlink(from);
    return 0;
}

int rename_noreplace(const char* from, const char* to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    return rename_noreplace_by_link(from, to);
}

int replace_file(const std::string& path, std::string_view bytes) {
    const std::string tmp = path + ".tmp";
    UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd) return errno;
    int err = write_all(fd.get(), bytes).error;
    if (const int closed = fd.close(); err == 0) err = closed;
    if (err == 0 && ::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
    if (err != 0) ::unlink(tmp.c_str());
    return err;
}

}  // namespace posix
