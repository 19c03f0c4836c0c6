// SPDX-License-Identifier: MIT
#include "place.hpp"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "dos/names.hpp"
#include "posix/file.hpp"
#include "posix/io.hpp"
#include "posix/signals.hpp"

namespace pkunzip {

namespace {

// The signal handler's state (a handler reaches nothing but globals).
// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables)
// The temporary file's name, read by the signal handler: set while the file exists.
char g_temp[64];
volatile sig_atomic_t g_temp_set = 0;

// The dispositions the signals had before, put back as the handler ends the program.
posix::EndSignals g_signals;
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

// Async-signal-safe: unlink, then EndSignals' sigaction, sigprocmask and raise.
void on_signal(int sig) {
    if (g_temp_set) ::unlink(g_temp);
    g_signals.end_as_before(sig);
}

}  // namespace

// An ignored signal ends nothing: it stays ignored.
SignalCleanup::SignalCleanup() {
    g_signals.install({SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGXFSZ}, on_signal);
}

SignalCleanup::~SignalCleanup() { g_signals.uninstall(); }

std::string target_for(const std::string& host_name, dos::Search search) {
    struct stat st;
    if (::lstat(host_name.c_str(), &st) == 0) return host_name;
    try {
        return dos::DirView::first_case_twin(".", host_name, search).value_or(host_name);
    } catch (const std::filesystem::filesystem_error&) {
        return host_name;  // the folder cannot be read: the name as it is
    }
}

TempFile::TempFile() {
    // Only one temporary file lives at a time, and it is renamed or removed before the next is
    // made, so the process id and the clock make the name new; a name that is taken all the
    // same (a file left by an earlier process of this id) is met by O_EXCL and another try.
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        struct timespec ts;
        ::clock_gettime(CLOCK_MONOTONIC, &ts);
        std::snprintf(g_temp, sizeof g_temp, ".pkunzip-%ld-%u-%lx.tmp",
                      static_cast<long>(::getpid()), attempt,
                      static_cast<unsigned long>(ts.tv_nsec));
        fd_.reset(::open(g_temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (fd_) {
            g_temp_set = 1;
            return;
        }
        if (errno != EEXIST) zipcore::fail(zipcore::Errc::create_failed, errno);
    }
    zipcore::fail(zipcore::Errc::create_failed, EEXIST);
}

TempFile::~TempFile() {
    fd_.reset();
    if (g_temp_set) {
        ::unlink(g_temp);
        g_temp_set = 0;
    }
}

void TempFile::reserve(std::uint64_t size) const {
    // Under a file size limit the member's writes end at the limit (SIGXFSZ): only as much
    // room as the limit lets it use is asked for, so a member too large for the limit is
    // never taken for a full disk.
    struct rlimit lim;
    if (::getrlimit(RLIMIT_FSIZE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY &&
        lim.rlim_cur < size)
        size = lim.rlim_cur;
    struct statvfs vfs;
    if (size > 0 && ::fstatvfs(fd_.get(), &vfs) == 0 && vfs.f_frsize != 0 &&
        static_cast<std::uint64_t>(vfs.f_bavail) < size / vfs.f_frsize + 1)
        zipcore::fail(zipcore::Errc::write_failed, ENOSPC);
}

void TempFile::write(const std::uint8_t* data, std::size_t n) {
    const posix::Transfer t = posix::write_all(fd_.get(), data, n);
    if (!t.ok()) zipcore::fail(zipcore::Errc::write_failed, t.error);
}

void TempFile::stamp(std::uint16_t dos_date, std::uint16_t dos_time) const {
    struct tm tm {};
    tm.tm_year = ((dos_date >> 9) & 0x7F) + 80;
    tm.tm_mon = ((dos_date >> 5) & 0x0F) - 1;
    tm.tm_mday = dos_date & 0x1F;
    tm.tm_hour = (dos_time >> 11) & 0x1F;
    tm.tm_min = (dos_time >> 5) & 0x3F;
    tm.tm_sec = (dos_time & 0x1F) * 2;
    tm.tm_isdst = -1;
    if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday == 0) return;
    time_t t = ::mktime(&tm);
    if (t == static_cast<time_t>(-1)) return;
    struct timespec times[2] = {{t, 0}, {t, 0}};
    ::futimens(fd_.get(), times);
}

void TempFile::close() {
    if (const int err = fd_.close(); err != 0) zipcore::fail(zipcore::Errc::write_failed, err);
}

int TempFile::place(const std::string& target, bool overwrite) {
    int err = 0;
    if (overwrite)
        err = ::rename(g_temp, target.c_str()) == 0 ? 0 : errno;
    else
        err = posix::rename_noreplace(g_temp, target.c_str());
    if (err == 0) g_temp_set = 0;  // it has its name now: nothing to remove
    return err;
}

}  // namespace pkunzip
