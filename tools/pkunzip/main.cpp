// pkunzip: extracts members of a ZIP archive into the current folder, with the command line
// of the classic DOS PKUNZIP for what kelpot needs:
//
//   pkunzip [options] zipfile [file specs...]
//     -e  extract (the default)       -o  overwrite existing files
//     -t  test (decode and check)     -v  list the members
//     -h  this help
//
// Options are case-insensitive and start with '-' or '/'. The zipfile is found through the
// DOS 8.3 view of its folder, with or without ".ZIP". File specs are DOS wildcards matched
// against each member's file name (the part after the last '/' or '\'); none means all.
// Members are written without their folders, under their names in capitals. When several
// matching members share a file name, the one at the archive root is meant, else the first
// in the central directory: it is extracted first, and each other member of that name then
// meets an existing file like any other, skipped without -o. With -o they are written in
// turn and the one meant last, so that it stands there in the end either way.
//
// Nothing is written but complete, checked members: each is decoded into a hidden temporary
// file in the current folder and renamed into place only when its size and CRC-32 match.
// An existing file is replaced only with -o (by rename, so a symbolic link of that name is
// replaced itself, never written through). No password is ever asked and nothing is ever
// read from the keyboard. Messages go to standard error, one line each, ending in CR LF.
//
// Exit status (the highest that applies):
//    0  every requested member was extracted (or tested, or listed)
//    1  a member was skipped because the file exists (use -o)
//    2  a member is damaged: CRC error, bad or truncated data, unusable name
//    3  the archive is damaged or not a ZIP file
//    4  a member is encrypted or uses a compression method not supported
//    9  the zipfile was not found or could not be read
//   10  bad command line
//   11  a file spec matched no member
//   50  a file could not be written (disk full, no permission, a folder in the way)
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "dos/cp437.hpp"
#include "dos/names.hpp"
#include "zipcore/archive.hpp"
#include "zipcore/decoders.hpp"

namespace {

using zipcore::Entry;
using zipcore::Errc;

enum Status : int {
    kOk = 0,
    kSkipped = 1,
    kDamagedMember = 2,
    kDamagedArchive = 3,
    kUnsupported = 4,
    kNoZipfile = 9,
    kBadCommandLine = 10,
    kNoMatch = 11,
    kWriteError = 50,
};

int g_status = kOk;
void note(int status) {
    if (status > g_status) g_status = status;
}

// Names from an archive are shown with control characters replaced, so that no member name
// can send a control sequence to the screen.
std::string printable(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return out;
}

void write_all(int fd, const std::string& s) {
    std::size_t done = 0;
    while (done < s.size()) {
        ssize_t r = ::write(fd, s.data() + done, s.size() - done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return;
        done += static_cast<std::size_t>(r);
    }
}

// One line on standard error: "NAME: reason".
void say(std::string_view name, std::string_view reason) {
    std::string line = printable(name);
    line += ": ";
    line += reason;
    line += "\r\n";
    write_all(2, line);
}

std::string out_buf;  // standard output, written at the end (or when large)
void out(std::string_view s) {
    out_buf += s;
    if (out_buf.size() > (1 << 14)) {
        write_all(1, out_buf);
        out_buf.clear();
    }
}

const char kUsage[] =
    "Usage: pkunzip [options] zipfile [file specs...]\r\n"
    "  -e  extract files (default)      -o  overwrite existing files\r\n"
    "  -t  test files                   -v  list files\r\n"
    "  -h  show this help\r\n"
    "zipfile with or without .ZIP; file specs may hold the wildcards * and ?.\r\n"
    "Files are written to the current folder without their folders, names in capitals.\r\n"
    "Exit status: 0 all done, 1 file exists (skipped), 2 damaged member, 3 damaged archive,\r\n"
    "4 encrypted or unsupported method, 9 zipfile not found, 10 bad command line,\r\n"
    "11 no member matches a file spec, 50 write error.\r\n";

// ---- The temporary file, removed on every way out, signals included ------------------

char g_temp[64];  // hidden temporary name in the current folder, or empty
volatile sig_atomic_t g_temp_set = 0;

void on_signal(int sig) {
    if (g_temp_set) ::unlink(g_temp);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void install_signal_handlers() {
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGXFSZ})
        ::sigaction(sig, &sa, nullptr);
}

int create_temp() {
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        struct timespec ts;
        ::clock_gettime(CLOCK_MONOTONIC, &ts);
        std::snprintf(g_temp, sizeof g_temp, ".pkunzip-%ld-%u-%lx.tmp", static_cast<long>(::getpid()),
                      counter++, static_cast<unsigned long>(ts.tv_nsec));
        int fd = ::open(g_temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            g_temp_set = 1;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

void remove_temp() {
    if (g_temp_set) {
        ::unlink(g_temp);
        g_temp_set = 0;
    }
}

struct WriteError {
    int err;
};

class FdSink : public zipcore::Sink {
public:
    explicit FdSink(int fd) : fd_(fd) {}
    void write(const std::uint8_t* data, std::size_t n) override {
        while (n > 0) {
            ssize_t r = ::write(fd_, data, n);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) throw WriteError{errno};
            if (r == 0) throw WriteError{ENOSPC};
            data += r;
            n -= static_cast<std::size_t>(r);
        }
    }

private:
    int fd_;
};

// ---- Names ----------------------------------------------------------------------------

std::string ascii_upper(std::string_view s) { return dos::to_upper(s); }

// The host name for a code page 437 name: ASCII stays, the rest becomes UTF-8.
std::string cp437_to_host(std::string_view s) {
    std::string out;
    for (char ch : s) {
        unsigned char b = static_cast<unsigned char>(ch);
        if (b < 0x80) {
            out.push_back(ch);
            continue;
        }
        char32_t u = dos::cp437_to_unicode(b);
        if (u < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (u >> 6)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (u >> 12)));
            out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
        }
        out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    }
    return out;
}

bool usable_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return true;
}

bool spec_matches(const std::string& spec, const std::string& file_name) {
    if (!dos::has_wildcard(spec)) return ascii_upper(spec) == ascii_upper(file_name);
    return dos::wildcard_match(spec, file_name);
}

// ---- The zipfile ----------------------------------------------------------------------

// A valid 8.3 name of ASCII characters names the first in byte order of the host names
// equal to it but for case (own names are given before any alias, so no alias can take
// it). Such a name is found without building the folder's DOS view, which costs more than
// the whole extraction in a folder of many long names.
bool own_short_name(const std::string& name) {
    for (char c : name)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return dos::is_valid_short_name(name) && ascii_upper(name) == name;
}

// The first in byte order of the host names in the current folder that equal `name` but for
// the case of ASCII letters, or "" when there is none (or the folder cannot be read). Of case
// twins that are valid 8.3 names this one holds the short name.
std::string case_twin(const std::string& name) {
    try {
        return dos::DirView::first_case_twin(".", name).value_or(std::string());
    } catch (const std::filesystem::filesystem_error&) {
        return {};
    }
}

std::optional<std::string> find_zipfile(const std::string& arg) {
    std::size_t sep = arg.find_last_of("/\\");
    std::string last = sep == std::string::npos ? arg : arg.substr(sep + 1);
    std::vector<std::string> tries;
    if (last.find('.') == std::string::npos) tries.push_back(arg + ".ZIP");
    tries.push_back(arg);
    auto regular = [](const std::string& p) {
        struct stat st;
        return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    };
    std::optional<dos::DirView> here;
    bool here_read = false;
    for (const std::string& t : tries) {
        if (t.find_first_of("/\\:") == std::string::npos) {
            std::string up = ascii_upper(t);
            if (own_short_name(up)) {
                std::string owner = regular(up) ? up : case_twin(up);
                if (!owner.empty()) {
                    if (regular(owner)) return owner;
                    continue;  // a folder (or no file at all) of that name
                }
                // No host name like it: it may be an alias.
            }
            if (!here_read) {
                here_read = true;
                try {
                    here = dos::DirView::read(".");
                } catch (const std::exception&) {
                    // Without a readable current folder, names are taken as they are.
                }
            }
            if (here) {
                const dos::DirEntry* e = here->find(t);
                if (e != nullptr && !e->is_dir) return e->host_name;
            }
        } else {
            std::error_code ec;
            auto cwd = std::filesystem::current_path(ec);
            if (!ec) {
                dos::HostPath hp = dos::to_host_path(t, cwd);
                if (hp.status == dos::PathStatus::found && !hp.is_dir) return hp.host.string();
            }
        }
    }
    // Host names as they are (a long name typed in full, or a folder DOS cannot name).
    for (const std::string& t : tries)
        if (regular(t)) return t;
    for (const std::string& t : tries) {
        std::string lower = t;
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (regular(lower)) return lower;
    }
    return std::nullopt;
}

// ---- Extraction -----------------------------------------------------------------------

struct Options {
    char mode = 'e';
    bool overwrite = false;
};

// The member each file written in this run came from, by host name, so that a member
// skipped because an earlier member of the same name took its place says which one did.
std::unordered_map<std::string, std::string> g_written_from;

int status_for(Errc e) {
    switch (e) {
        case Errc::encrypted:
        case Errc::unsupported_method:
        case Errc::too_much_memory:
            return kUnsupported;
        case Errc::not_a_zip:
        case Errc::bad_zip64:
        case Errc::bad_central_dir:
            return kDamagedArchive;
        case Errc::read_error:
            return kNoZipfile;
        default:
            return kDamagedMember;
    }
}

std::string reason_for(const Entry& e, Errc code) {
    if (code == Errc::unsupported_method)
        return "compression method " + std::to_string(e.method) + " not supported";
    return zipcore::message(code);
}

// The existing host file DOS would take for this name: the name itself, else a twin of it
// that differs only in case.
std::string target_for(const std::string& host_name) {
    struct stat st;
    if (::lstat(host_name.c_str(), &st) == 0) return host_name;
    std::string twin = case_twin(host_name);
    return twin.empty() ? host_name : twin;
}

void set_times(int fd, const Entry& e) {
    struct tm tm {};
    tm.tm_year = ((e.dos_date >> 9) & 0x7F) + 80;
    tm.tm_mon = ((e.dos_date >> 5) & 0x0F) - 1;
    tm.tm_mday = e.dos_date & 0x1F;
    tm.tm_hour = (e.dos_time >> 11) & 0x1F;
    tm.tm_min = (e.dos_time >> 5) & 0x3F;
    tm.tm_sec = (e.dos_time & 0x1F) * 2;
    tm.tm_isdst = -1;
    if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday == 0) return;
    time_t t = ::mktime(&tm);
    if (t == static_cast<time_t>(-1)) return;
    struct timespec times[2] = {{t, 0}, {t, 0}};
    ::futimens(fd, times);
}

// Moves the finished temporary file to its name; without overwrite never replaces anything.
bool place(const char* temp, const std::string& target, bool overwrite) {
    // With -o one rename replaces the old file (or a symbolic link itself, never its target)
    // in a single step: at every moment either the old or the new file stands there.
    if (overwrite) return ::rename(temp, target.c_str()) == 0;
    if (::renameat2(AT_FDCWD, temp, AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without RENAME_NOREPLACE: link fails when the name is taken.
    if (::link(temp, target.c_str()) != 0) return false;
    ::unlink(temp);
    return true;
}

void extract(const zipcore::Archive& ar, const Entry& e, const Options& opt) {
    std::string shown = ascii_upper(e.file_name());
    try {
        if (!usable_name(shown)) zipcore::fail(Errc::bad_name);
        if (e.encrypted()) zipcore::fail(Errc::encrypted);
        if (!zipcore::method_supported(e.method)) zipcore::fail(Errc::unsupported_method);

        if (opt.mode == 't') {
            std::uint64_t at = ar.data_offset(e);
            zipcore::FileInput in(ar.fd(), at, e.compressed_size);
            zipcore::NullSink null;
            zipcore::CheckedSink check(null, e.size, e.crc);
            zipcore::decode(e.method, e.flags, in, check, e.size);
            check.finish();
            out(" Testing: " + printable(shown) + "  OK\r\n");
            return;
        }

        std::string target = target_for(cp437_to_host(shown));
        struct stat st;
        if (::lstat(target.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) {
                say(shown, "a folder of that name is in the way");
                note(kWriteError);
                return;
            }
            if (!opt.overwrite) {
                auto from = g_written_from.find(target);
                if (from == g_written_from.end())
                    say(shown, "exists, skipped (use -o to overwrite)");
                else
                    say(shown, "exists (extracted from " + printable(from->second) + "), " +
                                   printable(e.name) + " skipped (use -o to overwrite)");
                note(kSkipped);
                return;
            }
        }
        std::uint64_t at = ar.data_offset(e);
        int fd = create_temp();
        if (fd < 0) {
            say(shown, std::string("cannot create file: ") + std::strerror(errno));
            note(kWriteError);
            return;
        }
        try {
            struct statvfs vfs;
            if (::fstatvfs(fd, &vfs) == 0 && vfs.f_frsize != 0 &&
                static_cast<std::uint64_t>(vfs.f_bavail) <
                    e.size / vfs.f_frsize + 1 && e.size > 0)
                throw WriteError{ENOSPC};
            zipcore::FileInput in(ar.fd(), at, e.compressed_size);
            FdSink file(fd);
            zipcore::CheckedSink check(file, e.size, e.crc);
            zipcore::decode(e.method, e.flags, in, check, e.size);
            check.finish();
            set_times(fd, e);
            if (::close(fd) != 0) {
                fd = -1;
                throw WriteError{errno};
            }
            fd = -1;
            if (!place(g_temp, target, opt.overwrite)) {
                int err = errno;
                remove_temp();
                if (err == EEXIST) {
                    say(shown, "exists, skipped (use -o to overwrite)");
                    note(kSkipped);
                } else {
                    say(shown, std::string("cannot write: ") + std::strerror(err));
                    note(kWriteError);
                }
                return;
            }
            g_temp_set = 0;
            g_written_from[target] = e.name;
            out(" Extracting: " + printable(shown) + "\r\n");
        } catch (...) {
            if (fd >= 0) ::close(fd);
            remove_temp();
            throw;
        }
    } catch (const zipcore::Error& err) {
        say(shown, reason_for(e, err.code()));
        note(status_for(err.code()));
    } catch (const WriteError& w) {
        say(shown, std::string("write error: ") + std::strerror(w.err));
        note(kWriteError);
    } catch (const std::bad_alloc&) {
        say(shown, zipcore::message(Errc::too_much_memory));
        note(kUnsupported);
    }
}

std::string two(unsigned v) {
    char b[3] = {static_cast<char>('0' + v / 10 % 10), static_cast<char>('0' + v % 10), 0};
    return b;
}

std::string pad_left(std::string s, std::size_t w) {
    return s.size() >= w ? s : std::string(w - s.size(), ' ') + s;
}

void list_line(const Entry& e) {
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", e.crc);
    unsigned ratio = e.size == 0 || e.compressed_size >= e.size
                         ? 0
                         : static_cast<unsigned>(100 - (e.compressed_size * 100) / e.size);
    std::string date = two((e.dos_date >> 5) & 0x0F) + "-" + two(e.dos_date & 0x1F) + "-" +
                       two(((e.dos_date >> 9) + 80) % 100);
    std::string time = two((e.dos_time >> 11) & 0x1F) + ":" + two((e.dos_time >> 5) & 0x3F);
    std::string method = e.encrypted() && e.method == zipcore::kAes ? "AES"
                                                                    : zipcore::method_name(e.method);
    std::string line = pad_left(std::to_string(e.size), 9) + "  " + method +
                       std::string(method.size() < 8 ? 8 - method.size() : 0, ' ') +
                       pad_left(std::to_string(e.compressed_size), 10) + pad_left(std::to_string(ratio), 5) +
                       "%  " + date + "  " + time + "  " + crc + (e.encrypted() ? "* " : "  ") +
                       printable(e.name) + "\r\n";
    out(line);
}

int run(int argc, char** argv) {
    Options opt;
    std::string zipname;
    std::vector<std::string> specs;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        bool option = a.size() > 1 && (a[0] == '-' || (a[0] == '/' && a.find('/', 1) == std::string::npos &&
                                                       a.find_first_not_of("eEoOtTvVhH?", 1) == std::string::npos));
        if (!option) {
            if (zipname.empty())
                zipname = a;
            else
                specs.push_back(a);
            continue;
        }
        for (std::size_t k = 1; k < a.size(); ++k) {
            char c = static_cast<char>(a[k] | 0x20);
            if (c == 'e' || c == 't' || c == 'v') {
                opt.mode = c;
            } else if (c == 'o') {
                opt.overwrite = true;
            } else if (c == 'h' || a[k] == '?') {
                write_all(1, kUsage);
                return kOk;
            } else {
                write_all(2, "pkunzip: unknown option " + printable(a) + "\r\n" + kUsage);
                return kBadCommandLine;
            }
        }
    }
    if (zipname.empty()) {
        write_all(2, std::string("pkunzip: no zipfile given\r\n") + kUsage);
        return kBadCommandLine;
    }

    auto path = find_zipfile(zipname);
    if (!path) {
        say(zipname, "zipfile not found");
        return kNoZipfile;
    }
    // Without blocking: a FIFO or a device of that name must not make us wait.
    int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        say(zipname, std::string("cannot open zipfile: ") + std::strerror(errno));
        return kNoZipfile;
    }
    if (!S_ISREG(st.st_mode)) {
        say(zipname, "not a file");
        ::close(fd);
        return kNoZipfile;
    }
    std::string shown_zip = ascii_upper(zipname);

    std::vector<bool> spec_used(specs.size(), false);
    // Matching members by file name in capitals, in the order the names first appear.
    struct SameName {
        std::vector<Entry> members;  // in directory order
        std::size_t meant = 0;       // the one at the root, else the first
    };
    std::vector<SameName> chosen;
    std::unordered_map<std::string, std::size_t> by_name;
    std::uint64_t listed = 0, total_size = 0, total_packed = 0;
    bool directory_read = false;
    try {
        zipcore::Archive ar(fd, static_cast<std::uint64_t>(st.st_size));
        if (opt.mode == 'v') {
            out("Zipfile: " + printable(shown_zip) + "\r\n");
            out("   Length  Method         Size  Ratio  Date      Time   CRC-32    Name\r\n");
            out("   ------  ------         ----  -----  ----      ----   ------    ----\r\n");
        }
        try {
            ar.for_each([&](const Entry& e) {
                if (e.is_dir()) return true;
                std::string fname = e.file_name();
                bool match = specs.empty();
                for (std::size_t i = 0; i < specs.size(); ++i) {
                    if (spec_matches(specs[i], fname)) {
                        match = true;
                        spec_used[i] = true;
                    }
                }
                if (!match) return true;
                if (opt.mode == 'v') {
                    list_line(e);
                    ++listed;
                    total_size += e.size;
                    total_packed += e.compressed_size;
                    return true;
                }
                std::string key = ascii_upper(fname);
                bool at_root = fname.size() == e.name.size();
                auto it = by_name.find(key);
                if (it == by_name.end()) {
                    by_name.emplace(key, chosen.size());
                    chosen.push_back(SameName{{e}, 0});
                    return true;
                }
                SameName& same = chosen[it->second];
                const Entry& meant = same.members[same.meant];
                if (at_root && meant.file_name().size() != meant.name.size())
                    same.meant = same.members.size();  // the member at the root
                same.members.push_back(e);
                return true;
            });
            directory_read = true;
        } catch (const zipcore::Error& err) {
            // Members before the damage are still there to be read.
            say(shown_zip, err.what());
            note(status_for(err.code()));
        }
        if (opt.mode == 'v') {
            unsigned ratio = total_size == 0 || total_packed >= total_size
                                 ? 0
                                 : static_cast<unsigned>(100 - total_packed * 100 / total_size);
            out("   ------               ----  -----\r\n" + pad_left(std::to_string(total_size), 9) +
                pad_left(std::to_string(total_packed), 18) + pad_left(std::to_string(ratio), 5) + "%  " +
                std::to_string(listed) + " file" + (listed == 1 ? "" : "s") + "\r\n");
        }
        for (const SameName& same : chosen) {
            // Testing looks at every member; extraction writes the one meant first, or
            // with -o last, the others meeting the file of that name.
            bool meant_last = opt.mode == 'e' && opt.overwrite;
            if (opt.mode == 'e' && !meant_last) extract(ar, same.members[same.meant], opt);
            for (std::size_t i = 0; i < same.members.size(); ++i)
                if (opt.mode == 't' || i != same.meant) extract(ar, same.members[i], opt);
            if (meant_last) extract(ar, same.members[same.meant], opt);
        }
    } catch (const zipcore::Error& err) {
        say(shown_zip, err.what());
        note(status_for(err.code()));
    }
    // A spec is known to match nothing only when the whole directory could be read.
    for (std::size_t i = 0; i < specs.size() && directory_read; ++i) {
        if (!spec_used[i]) {
            say(specs[i], "no such file in the zipfile");
            note(kNoMatch);
        }
    }
    if (specs.empty() && chosen.empty() && listed == 0 && g_status == kOk && opt.mode != 'v') {
        say(shown_zip, "no files in the zipfile");
        note(kNoMatch);
    }
    ::close(fd);
    return g_status;
}

}  // namespace

int main(int argc, char** argv) {
    install_signal_handlers();
    int status = run(argc, argv);
    write_all(1, out_buf);
    remove_temp();
    return status;
}
