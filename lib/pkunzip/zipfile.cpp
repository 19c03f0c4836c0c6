// SPDX-License-Identifier: MIT
#include "zipfile.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "dos/names.hpp"
#include "posix/file.hpp"
#include "text/ascii.hpp"

namespace pkunzip {

namespace {

bool regular(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A valid 8.3 name of ASCII characters names the first in byte order of the host names
// equal to it but for case (own names are given before any alias, so no alias can take
// it); in capitals, it is the first of them when it is there at all.
bool own_short_name(const std::string& name) {
    for (char c : name)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return dos::is_valid_short_name(name) && text::ascii_upper(name) == name;
}

// What the DOS view of the current folder holds under a name, or nothing (also when the
// folder cannot be read: names are then taken as they are).
std::optional<dos::DirEntry> look_up(const std::string& name, dos::Search search) {
    try {
        return dos::DirView::lookup(".", name, search);
    } catch (const std::filesystem::filesystem_error&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<std::string> find_zipfile(const std::string& arg, const std::string& default_ext,
                                        dos::Search search) {
    std::size_t sep = arg.find_last_of("/\\");
    std::string last = sep == std::string::npos ? arg : arg.substr(sep + 1);
    std::vector<std::string> tries;
    if (last.find('.') == std::string::npos) tries.push_back(arg + default_ext);
    tries.push_back(arg);
    for (const std::string& t : tries) {
        if (t.find_first_of("/\\:") == std::string::npos) {
            const std::string up = text::ascii_upper(t);
            const bool own = own_short_name(up);
            // The name in capitals is the file DOS means, found without a look-up, which
            // costs more than the whole extraction in a folder of many long names.
            if (own && regular(up)) return up;
            const std::optional<dos::DirEntry> e = look_up(t, search);
            if (!e || e->is_dir) continue;
            // A host name of its own (in other letters) is taken only when it is a file; an
            // alias stands for whatever its long name is.
            if (own && text::ascii_upper(e->host_name) == up && !regular(e->host_name)) continue;
            return e->host_name;
        }
        std::error_code ec;
        auto cwd = std::filesystem::current_path(ec);
        if (!ec) {
            dos::HostPath hp = dos::to_host_path(t, cwd, false, search);
            if (hp.status == dos::PathStatus::found && !hp.is_dir) return hp.host.string();
        }
    }
    // Host names as they are (a long name typed in full, or a folder DOS cannot name).
    for (const std::string& t : tries)
        if (regular(t)) return t;
    for (const std::string& t : tries) {
        const std::string lower = text::ascii_lower(t);
        if (regular(lower)) return lower;
    }
    return std::nullopt;
}

std::optional<Zipfile> open_zipfile(const std::string& arg, Report& report, dos::Search search) {
    const std::optional<std::string> path = find_zipfile(arg, ".ZIP", search);
    if (!path) {
        report.say(arg, "zipfile not found");
        report.note(kNoZipfile);
        return std::nullopt;
    }
    // Without blocking: a FIFO or a device of that name must not make us wait.
    posix::RegularFile f = posix::open_regular(path->c_str(), O_RDONLY | O_NONBLOCK);
    if (!f) {
        report.say(arg, f.error == 0 ? "not a file"
                                     : zipcore::describe(zipcore::Errc::open_failed, f.error));
        report.note(kNoZipfile);
        return std::nullopt;
    }
    return Zipfile{std::move(f.fd), static_cast<std::uint64_t>(f.st.st_size)};
}

}  // namespace pkunzip
