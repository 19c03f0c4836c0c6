// SPDX-License-Identifier: MIT
#include "host/channels.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include "dos/names.hpp"
#include "error/error.hpp"
#include "host/command.hpp"
#include "host/file_sys.hpp"
#include "posix/io.hpp"
#include "run/run.hpp"
#include "text/ascii.hpp"

namespace kelpot {

namespace {

// ---- From errno to the error number ---------------------------------------------------------

// What a failed call means, before the operation decides which number that is.
enum class Fault {
    not_found,        // the file does not exist
    path_not_found,   // a folder on the way is missing or not a folder
    access_denied,    // permissions, a folder where a file should be
    sharing,          // the file is busy (in use as a program, a busy device)
    link,             // a symbolic link where a file to be written should be
    too_many_files,   // no descriptor left in the process or the system
    no_memory,        //
    disk_full,        // no space, quota exhausted, the file would grow too big
    write_protected,  // read-only file system
    device_io,        // the device failed
    not_ready,        // no medium in the drive
    bad_medium,       // a medium the system cannot read
    other,
};

struct ErrnoFault {
    int err;
    Fault fault;
};

constexpr ErrnoFault kErrnoFaults[] = {
    {ENOENT, Fault::not_found},
    {ENOTDIR, Fault::path_not_found},
    {ENAMETOOLONG, Fault::path_not_found},
    {EACCES, Fault::access_denied},
    {EPERM, Fault::access_denied},
    {EISDIR, Fault::access_denied},
    {ETXTBSY, Fault::sharing},
    {EBUSY, Fault::sharing},
    {ELOOP, Fault::link},
    {EMFILE, Fault::too_many_files},
    {ENFILE, Fault::too_many_files},
    {ENOMEM, Fault::no_memory},
    {ENOSPC, Fault::disk_full},
    {EDQUOT, Fault::disk_full},
    {EFBIG, Fault::disk_full},
    {EROFS, Fault::write_protected},
    {EIO, Fault::device_io},
    {ENOMEDIUM, Fault::not_ready},
    {EMEDIUMTYPE, Fault::bad_medium},
};

Fault fault_of(int err) {
    for (const ErrnoFault& e : kErrnoFaults)
        if (e.err == err) return e.fault;
    return Fault::other;
}

// The calls whose failures are told apart.
enum class Op {
    open_input,     // opening an existing file for input
    open_existing,  // opening an existing file for output or append
    create,         // creating a missing file for output or append
    write,          // writing a buffer out, cutting the file
    read,           // filling a buffer, seeking, looking at a file
    close,          // releasing the handle
};

// The one place where a failed system call becomes a BASIC error number.
Error error_number(Op op, FileMode mode, int err) {
    const Fault f = fault_of(err);
    // Failures of the device itself mean the same whatever the call.
    switch (f) {
        case Fault::device_io:
            return Error::device_io;
        case Fault::write_protected:
            return Error::permission_denied;
        case Fault::not_ready:
            return Error::disk_not_ready;
        case Fault::bad_medium:
            return Error::disk_media;
        case Fault::no_memory:
            return Error::out_of_memory;
        case Fault::too_many_files:
            return Error::too_many_files;
        default:
            break;
    }
    const bool append = mode == FileMode::Append;
    switch (op) {
        case Op::open_input:
            switch (f) {
                case Fault::path_not_found:
                    return Error::path_not_found;
                case Fault::access_denied:
                    return Error::path_file_access;
                case Fault::sharing:
                    return Error::permission_denied;
                default:
                    return Error::file_not_found;
            }
        case Op::open_existing:
            switch (f) {
                case Fault::path_not_found:
                    return Error::path_not_found;
                case Fault::access_denied:
                case Fault::link:
                    return Error::path_file_access;
                case Fault::sharing:
                    return Error::permission_denied;
                default:
                    return append ? Error::path_file_access : Error::too_many_files;
            }
        case Op::create:
            switch (f) {
                case Fault::path_not_found:
                // The folder went away meanwhile.
                case Fault::not_found:
                    return Error::path_not_found;
                // No room for the directory entry.
                case Fault::disk_full:
                    return Error::too_many_files;
                case Fault::access_denied:
                case Fault::link:
                    return Error::path_file_access;
                case Fault::sharing:
                    return Error::permission_denied;
                default:
                    return append ? Error::path_file_access : Error::too_many_files;
            }
        case Op::write:
            switch (f) {
                case Fault::disk_full:
                    return Error::disk_full;
                case Fault::sharing:
                    return Error::permission_denied;
                default:
                    return Error::path_file_access;
            }
        case Op::close:
            return f == Fault::disk_full ? Error::disk_full : Error::device_io;
        case Op::read:
            return Error::device_io;
    }
    return Error::device_io;
}

[[noreturn]] void raise_for(Op op, FileMode mode, int err) {
    raise_error(error_number(op, mode, err), err);
}

// ---- The channel table ----------------------------------------------------------------------

constexpr int kMaxChannel = 255;
constexpr std::size_t kBufferSize = 512;
constexpr std::size_t kMaxLine = 32767;  // the longest BASIC string
constexpr off_t kAppendScan = 128;       // how far back append looks for an end-of-file mark
constexpr int kEofMark = 0x1A;

}  // namespace

struct Channel {
    std::string name;            // the DOS name it was opened under
    std::filesystem::path host;  // absolute host path: tells two opens of one file apart
    FileMode mode = FileMode::Input;
    int fd = -1;
    std::array<char, kBufferSize> buf{};
    std::size_t fill = 0;  // bytes in buf
    std::size_t pos = 0;   // input: next byte to take
    bool at_end = false;   // input: the end was met; stays set
    // Output and append: cut the file at truncate_at before the first write-out.
    bool truncate_pending = false;
    off_t truncate_at = 0;
};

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

constexpr int kChannelSlots = 256;  // channels 1..255; slot 0 unused
static_assert(kMaxChannel < kChannelSlots);

}  // namespace

// The channels' state in the current run: the system call table and the open channels.
struct ChannelState {
    FileSys sys = kRealFileSys;
    std::array<std::unique_ptr<Channel>, kChannelSlots> open;
};

const FileSys& real_file_sys() { return kRealFileSys; }
FileSys& file_sys() { return made(run().channels).sys; }

namespace {

auto& channels() { return made(run().channels).open; }

bool in_range(int channel) { return channel >= 1 && channel <= kMaxChannel; }

Channel* find_channel(int channel) {
    return in_range(channel) ? channels()[static_cast<std::size_t>(channel)].get() : nullptr;
}

// An open channel, or 52.
Channel& open_channel(int channel) {
    Channel* ch = find_channel(channel);
    if (ch == nullptr) raise_error(Error::bad_file_name_or_number);
    return *ch;
}

int open_retrying(const char* path, int flags, mode_t mode) {
    return posix::again_on_eintr([&] { return file_sys().open(path, flags, mode); });
}

void close_quietly(int fd) {
    const int saved = errno;
    file_sys().close(fd);
    errno = saved;
}

// ---- Input ------------------------------------------------------------------------------

void refill(Channel& ch) {
    ch.pos = 0;
    ch.fill = 0;
    const ssize_t n =
        posix::again_on_eintr([&] { return file_sys().read(ch.fd, ch.buf.data(), ch.buf.size()); });
    if (n < 0) raise_for(Op::read, ch.mode, errno);
    ch.fill = static_cast<std::size_t>(n);
}

// The next byte without taking it; -1 at the physical end.
int peek(Channel& ch) {
    if (ch.pos == ch.fill) refill(ch);
    if (ch.fill == 0) return -1;
    return static_cast<unsigned char>(ch.buf[ch.pos]);
}

// ---- Output -----------------------------------------------------------------------------

// Writes the buffer out. On failure the bytes the file did not take stay in the buffer (those
// it took are dropped from it), so a later write-out continues exactly where this one stopped.
void write_out(Channel& ch) {
    // An output channel is cut even when nothing was written; an append channel only when
    // there is something to put where the end-of-file mark stood.
    if (ch.truncate_pending && (ch.fill > 0 || ch.mode == FileMode::Output)) {
        if (file_sys().ftruncate(ch.fd, ch.truncate_at) != 0) raise_for(Op::write, ch.mode, errno);
        ch.truncate_pending = false;
    }
    if (ch.fill == 0) return;
    // One write: a file on a disk takes fewer bytes than it is given only when the disk is full.
    const ssize_t n =
        posix::again_on_eintr([&] { return file_sys().write(ch.fd, ch.buf.data(), ch.fill); });
    if (n < 0) raise_for(Op::write, ch.mode, errno);
    const auto done = static_cast<std::size_t>(n);
    if (done < ch.fill) {
        std::memmove(ch.buf.data(), ch.buf.data() + done, ch.fill - done);
        ch.fill -= done;
        raise_error(Error::disk_full);
    }
    ch.fill = 0;
}

void put(Channel& ch, std::string_view bytes) {
    while (!bytes.empty()) {
        if (ch.fill == kBufferSize) write_out(ch);  // left full by a write-out that failed
        const std::size_t n = std::min(kBufferSize - ch.fill, bytes.size());
        std::memcpy(ch.buf.data() + ch.fill, bytes.data(), n);
        ch.fill += n;
        bytes.remove_prefix(n);
        if (ch.fill == kBufferSize) write_out(ch);
    }
}

// Places a fresh append channel: on the first end-of-file mark among the last 128 bytes
// (cutting the file there once something is written), else at the end.
void place_for_append(Channel& ch, off_t size) {
    const off_t start = size > kAppendScan ? size - kAppendScan : 0;
    if (file_sys().lseek(ch.fd, start, SEEK_SET) < 0) raise_for(Op::read, ch.mode, errno);
    char tail[kAppendScan];
    const auto want = static_cast<std::size_t>(size - start);
    const posix::Transfer t = posix::whole_transfer(want, 0, [&](std::size_t done) {
        return file_sys().read(ch.fd, tail + done, want - done);
    });
    if (!t.ok()) raise_for(Op::read, ch.mode, t.error);
    const std::size_t got = t.done;
    off_t at = start + static_cast<off_t>(got);
    if (const void* mark = std::memchr(tail, kEofMark, got)) {
        at = start + (static_cast<const char*>(mark) - tail);
        ch.truncate_pending = true;
        ch.truncate_at = at;
    }
    if (file_sys().lseek(ch.fd, at, SEEK_SET) < 0) raise_for(Op::read, ch.mode, errno);
}

// ---- Opening ----------------------------------------------------------------------------

// Opens (or for output and append creates) the host file; raises on failure.
int open_host(const char* path, FileMode mode) {
    if (mode == FileMode::Input) {
        const int fd = open_retrying(path, O_RDONLY | O_CLOEXEC, 0);
        if (fd < 0) raise_for(Op::open_input, mode, errno);
        return fd;
    }
    // Never through a symbolic link (ELOOP, so Error::path_file_access): see channels.hpp.
    const int access = mode == FileMode::Output ? O_WRONLY : O_RDWR;
    const int flags = access | O_NOFOLLOW | O_CLOEXEC;
    int fd = open_retrying(path, flags, 0);
    if (fd >= 0) return fd;
    const int err = errno;
    switch (fault_of(err)) {
        case Fault::not_found:
            fd = open_retrying(path, flags | O_CREAT, 0666);
            if (fd < 0) raise_for(Op::create, mode, errno);
            return fd;
        case Fault::access_denied:
            if (mode == FileMode::Append) {
                // Told apart for the record: writable but not readable is still refused.
                const int wfd = open_retrying(path, O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0);
                if (wfd >= 0) {
                    close_quietly(wfd);
                    raise_error(Error::path_file_access, err);
                }
                raise_for(Op::open_existing, mode, errno);
            }
            raise_for(Op::open_existing, mode, err);
        default:
            raise_for(Op::open_existing, mode, err);
    }
}

dos::HostPath resolve(std::string_view name) {
    try {
        return dos::to_host_path(name, std::filesystem::current_path(), false, folder_search());
    } catch (const std::filesystem::filesystem_error&) {
        // The current folder itself is gone or unreadable.
        dos::HostPath r;
        r.status = dos::PathStatus::path_not_found;
        return r;
    }
}

// Closes one open channel; on a failed write-out the channel stays open.
void close_channel(int channel) {
    auto& slot = channels()[static_cast<std::size_t>(channel)];
    if (slot->mode != FileMode::Input) write_out(*slot);
    const int fd = slot->fd;
    const FileMode mode = slot->mode;
    slot.reset();
    // The descriptor is released even when close reports an error (a late write failure).
    if (file_sys().close(fd) != 0 && errno != EINTR) raise_for(Op::close, mode, errno);
}

}  // namespace

namespace {

// Runs an operation on a file; an error it raises is marked as about that file (unless it
// already says what it is about).
template <class Body>
decltype(auto) about(std::string_view subject, Body&& body) {
    try {
        return body();
    } catch (BasicError& e) {
        if (e.subject.empty()) e.subject = std::string(subject);
        throw;
    }
}

void open_named(std::string_view name, int channel, FileMode mode) {
    if (name.empty()) raise_error(Error::bad_file_name_or_number);
    const dos::HostPath where = resolve(name);
    if (where.status == dos::PathStatus::bad_name) raise_error(Error::bad_file_name);
    if (where.status == dos::PathStatus::other_drive) raise_error(Error::device_unavailable);
    if (!in_range(channel)) raise_error(Error::bad_file_name_or_number);
    if (find_channel(channel) != nullptr) raise_error(Error::file_already_open);
    if (mode != FileMode::Input) {
        for (const auto& ch : channels())
            if (ch && ch->host == where.host) raise_error(Error::file_already_open);
    }
    if (where.status == dos::PathStatus::path_not_found) raise_error(Error::path_not_found);

    auto ch = std::make_unique<Channel>();
    ch->name = text::ascii_upper(std::string(name));
    ch->host = where.host;
    ch->mode = mode;
    ch->fd = open_host(where.host.c_str(), mode);
    try {
        struct stat st {};
        if (file_sys().fstat(ch->fd, &st) != 0) raise_for(Op::read, mode, errno);
        // Input opens succeed on folders; refuse them as output and append opens do.
        if (S_ISDIR(st.st_mode)) raise_for(Op::open_input, mode, EISDIR);
        const bool regular = S_ISREG(st.st_mode);
        // Devices (the null device, a printer) are neither cut nor searched.
        if (mode == FileMode::Output) ch->truncate_pending = regular;
        if (mode == FileMode::Append && regular && st.st_size > 0)
            place_for_append(*ch, st.st_size);
    } catch (...) {
        close_quietly(ch->fd);
        throw;
    }
    channels()[static_cast<std::size_t>(channel)] = std::move(ch);
}

bool at_end_of(Channel& ch);
std::string read_line_of(Channel& ch);
void write_line_of(Channel& ch, std::string_view text);

}  // namespace

void open_file(std::string_view name, int channel, FileMode mode) {
    about(text::ascii_upper(name), [&] { open_named(name, channel, mode); });
}

bool at_end(int channel) {
    Channel& ch = open_channel(channel);
    return about(ch.name, [&] { return at_end_of(ch); });
}

std::string read_line(int channel) {
    Channel& ch = open_channel(channel);
    return about(ch.name, [&] { return read_line_of(ch); });
}

void write_line(int channel, std::string_view text) {
    Channel& ch = open_channel(channel);
    about(ch.name, [&] { write_line_of(ch, text); });
}

namespace {

bool at_end_of(Channel& ch) {
    if (ch.mode != FileMode::Input) raise_error(Error::bad_file_mode);
    if (ch.at_end) return true;
    const int c = peek(ch);
    if (c < 0 || c == kEofMark) {
        ch.at_end = true;
        return true;
    }
    return false;
}

std::string read_line_of(Channel& ch) {
    if (ch.mode != FileMode::Input) raise_error(Error::input_past_end);
    if (ch.at_end) raise_error(Error::input_past_end);
    int c = peek(ch);
    if (c < 0 || c == kEofMark) raise_error(Error::input_past_end);

    std::string line;
    bool after_lone_lf = false;
    for (;;) {
        c = peek(ch);
        if (c < 0 || c == kEofMark) break;  // the mark stays for at_end and the next read
        if (c == '\r' && !after_lone_lf) {
            ++ch.pos;
            if (peek(ch) == '\n') ++ch.pos;
            break;
        }
        if (c == 0) {
            ++ch.pos;
            continue;
        }
        if (line.size() == kMaxLine) break;  // the rest comes with the next call
        ++ch.pos;
        line += static_cast<char>(c);
        after_lone_lf = c == '\n';
    }
    return line;
}

void write_line_of(Channel& ch, std::string_view text) {
    if (ch.mode == FileMode::Input) raise_error(Error::bad_file_mode);
    put(ch, text);
    put(ch, "\r\n");
}

// Closes every open channel among `channels`, all of them even when one fails; the first
// failure is raised afterwards.
template <class Channels>
void close_each(const Channels& channels) {
    std::optional<BasicError> first;
    for (int channel : channels) {
        if (find_channel(channel) == nullptr) continue;
        try {
            const std::string name = find_channel(channel)->name;
            about(name, [&] { close_channel(channel); });
        } catch (const BasicError& e) {
            if (!first) first = e;
        }
    }
    if (first) throw *first;
}
}  // namespace

void close_files(std::initializer_list<int> channels) { close_each(channels); }

void close_all_files() {
    std::array<int, kMaxChannel> all{};
    for (int channel = 1; channel <= kMaxChannel; ++channel)
        all[static_cast<std::size_t>(channel - 1)] = channel;
    close_each(all);
}

void abandon_all_files() {
    for (auto& slot : channels()) {
        if (!slot) continue;
        close_quietly(slot->fd);
        slot.reset();
    }
}

}  // namespace kelpot
