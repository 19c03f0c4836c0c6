// SPDX-License-Identifier: MIT
#include "dos/names.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <system_error>
#include <unordered_map>

#include "dos/folder_index.hpp"
#include "file_system.hpp"
#include "posix/fd.hpp"
#include "posix/folder.hpp"
#include "text/ascii.hpp"

namespace dos {
namespace {

// ASCII characters DOS accepts in a file name besides letters and digits. '&' and ';' are
// left out on purpose: they are harmless to DOS but mean something to other command
// interpreters, and a short name must be safe to paste into any command line.
constexpr std::string_view kSpecials = "!#$%'()-@^_`{}~";

bool is_name_char(unsigned char c) {
    if (c >= 0x80) return true;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return kSpecials.find(static_cast<char>(c)) != std::string_view::npos;
}

using text::ascii_iequal;
using text::ascii_upper;

bool is_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// One part of an alias basis: blanks and dots dropped, characters an alias may not hold
// made '_', one '_' per non-ASCII UTF-8 character, upper-cased, at most `limit` characters.
std::string basis_part(std::string_view s, size_t limit) {
    std::string out;
    for (size_t i = 0; i < s.size() && out.size() < limit; ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c == ' ' || c == '.') continue;
        if (c >= 0x80) {
            if ((c & 0xC0) == 0x80) continue;  // continuation byte of the character just mapped
            out += '_';
        } else if (is_name_char(c)) {
            out += ascii_upper(static_cast<char>(c));
        } else {
            out += '_';
        }
    }
    return out;
}

// The FCB form of a name or pattern: 8 name and 3 extension positions, blank-padded,
// with '*' spread out as '?' to the end of its part.
void fcb_part(std::string_view src, char* dst, size_t width) {
    size_t n = 0;
    for (size_t i = 0; i < src.size() && n < width; ++i) {
        if (src[i] == '*') {
            while (n < width) dst[n++] = '?';
            return;
        }
        dst[n++] = ascii_upper(src[i]);
    }
    while (n < width) dst[n++] = ' ';
}

void to_fcb(std::string_view name, char out[11]) {
    auto dot = name.rfind('.');
    std::string_view base = dot == std::string_view::npos ? name : name.substr(0, dot);
    std::string_view ext =
        dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
    fcb_part(base, out, 8);
    fcb_part(ext, out + 8, 3);
}

std::filesystem::filesystem_error dir_error(const std::filesystem::path& dir, int err) {
    return std::filesystem::filesystem_error("cannot read folder", dir,
                                             std::error_code(err, std::generic_category()));
}

}  // namespace

bool is_valid_short_name(std::string_view name) {
    auto dot = name.find('.');
    std::string_view base = dot == std::string_view::npos ? name : name.substr(0, dot);
    if (base.empty() || base.size() > 8) return false;
    if (dot != std::string_view::npos) {
        std::string_view ext = name.substr(dot + 1);
        if (ext.empty() || ext.size() > 3) return false;
        for (char c : ext)
            if (!is_name_char(static_cast<unsigned char>(c))) return false;
    }
    for (char c : base)
        if (!is_name_char(static_cast<unsigned char>(c))) return false;
    return true;
}

bool has_wildcard(std::string_view name) {
    return name.find_first_of("*?") != std::string_view::npos;
}

bool wildcard_match(std::string_view pattern, std::string_view short_name) {
    char p[11];
    char n[11];
    to_fcb(pattern, p);
    to_fcb(short_name, n);
    for (int i = 0; i < 11; ++i)
        if (p[i] != '?' && p[i] != n[i]) return false;
    return true;
}

bool wildcard_matches_all(std::string_view pattern) {
    char p[11];
    to_fcb(pattern, p);
    for (char c : p)
        if (c != '?') return false;
    return true;
}

namespace {

// Opens a folder for reading; throws as DirView::read does.
posix::UniqueFd open_folder(const std::filesystem::path& dir) {
    posix::UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) throw dir_error(dir, errno);
    return fd;
}

// Calls each(fd, entry) for every entry of the open folder; throws as DirView::read does.
template <class Each>
void scan_folder(posix::UniqueFd folder, const std::filesystem::path& dir, Each each) {
    if (const int err = posix::for_each_entry(std::move(folder), each); err != 0)
        throw dir_error(dir, err);
}

// Whether the entry is a folder (or a link to one) and whether it is a link, from its
// directory type, asking the file system when that is unknown or a link.
void set_kind(int fd, const char* name, unsigned char type, DirEntry& e) {
    if (type != DT_LNK && type != DT_UNKNOWN) {
        e.is_dir = type == DT_DIR;
        return;
    }
    struct stat st;
    if (type == DT_UNKNOWN && ::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(st.st_mode))
        type = DT_LNK;
    e.is_link = type == DT_LNK;
    e.is_dir = ::fstatat(fd, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

// The case variants of a name in byte order: variant k has the j-th ASCII letter from the
// left small when bit (letters - 1 - j) of k is set. Capitals sort before small letters and
// the other characters are the same in all variants, so the order of k is the byte order.
class CaseVariants {
  public:
    explicit CaseVariants(std::string_view name) : upper_(ascii_upper(name)), buf_(upper_) {
        for (std::size_t i = 0; i < upper_.size(); ++i)
            if (upper_[i] >= 'A' && upper_[i] <= 'Z') letters_.push_back(i);
    }
    const std::string& upper() const { return upper_; }
    std::size_t letters() const { return letters_.size(); }
    const std::string& operator()(std::uint64_t k) {
        const std::size_t n = letters_.size();
        for (std::size_t j = 0; j < n; ++j) {
            const char c = upper_[letters_[j]];
            buf_[letters_[j]] = ((k >> (n - 1 - j)) & 1) ? text::ascii_lower(c) : c;
        }
        return buf_;
    }

  private:
    std::string upper_;
    std::string buf_;
    std::vector<std::size_t> letters_;
};

// What asking the file system for one exact name told.
enum class Probe { absent, present, unknown };

Probe probe(int fd, const std::string& name, struct stat& st) {
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return Probe::present;
    return errno == ENOENT || errno == ENAMETOOLONG ? Probe::absent : Probe::unknown;
}

// True when the kernel can answer for the name from its cache, without a search of the
// folder on the file system: it keeps the names it found absent as well as those it found.
bool known_to_kernel(int fd, const std::string& name) {
    struct open_how how {};
    how.flags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
    how.resolve = RESOLVE_CACHED;
    const posix::UniqueFd found(
        static_cast<int>(::syscall(SYS_openat2, fd, name.c_str(), &how, sizeof how)));
    return found || errno == ENOENT;
}

// What a look-up costs, measured with the release build on ext4 (bench/dosname.sh): asking
// for a name the kernel has not seen in the folder about 4 us (a search of one folder block
// and a new cache entry), for one it has seen 0.4 us; a pass over the folder about 6.5 ns per
// byte of the folder's size (0.2 us an entry) beyond a fixed 20 us. Only the speed of a
// look-up depends on them, never its answer.
constexpr double kUnseenUs = 4.0;
constexpr double kSeenUs = 0.4;
constexpr double kReadUs = 20.0;
constexpr double kReadUsPerByte = 0.0065;
// Beyond this many letters the variants are never the cheaper way (2^20 of them).
constexpr std::size_t kMaxLetters = 20;

// Whether to ask for variants 1 .. count-1 rather than read the folder.
bool variants_cheaper(int fd, CaseVariants& v, std::uint64_t count) {
    struct stat dst;
    if (::fstat(fd, &dst) != 0 || !local_file_system(fd)) return false;
    const double read_us = kReadUs + kReadUsPerByte * static_cast<double>(dst.st_size);
    const double asks = static_cast<double>(count - 1);
    // The marker, the last variant but one, is known to the kernel when the name was looked
    // for before and not found in capitals: by its variants, which are then cheap, or by a
    // read of the folder, which asks for it below. (Not the last variant: a name found in
    // capitals asks for that one.) Either way the variants are taken when, known, they cost
    // less than a read: a name looked for again (FILE_ID.DIZ, once per archive) is worth
    // asking them for once at the unseen cost (at most ten reads, a few milliseconds) to have
    // them cheap from then on. Two variants (one letter) always cost less than a read.
    const std::string& marker = v(count - 2);
    if (known_to_kernel(fd, marker)) return asks * kSeenUs <= read_us;
    if (asks * kUnseenUs <= read_us) return true;
    struct stat st;
    (void)probe(fd, marker, st);
    return false;
}

// The twin by one pass over the folder: the answer the quicker ways must equal.
std::optional<std::string> read_for_twin(posix::UniqueFd fd, const std::filesystem::path& dir,
                                         const std::string& upper, DirEntry* kind) {
    std::optional<std::string> best;
    scan_folder(std::move(fd), dir, [&](int folder, const struct dirent& de) {
        std::string_view name = de.d_name;
        if (!ascii_iequal(name, upper) || (best && *best <= name)) return;
        best = std::string(name);
        if (kind != nullptr) {
            *kind = DirEntry{};
            set_kind(folder, de.d_name, de.d_type, *kind);
        }
    });
    return best;
}

// See DirView::first_case_twin; fills *kind's is_dir and is_link when given.
std::optional<std::string> find_twin(posix::UniqueFd folder, const std::filesystem::path& dir,
                                     std::string_view name, DirEntry* kind, Search search) {
    if (name.empty() || name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos)
        return std::nullopt;  // no host name can be this one
    const int fd = folder.get();
    // The caller's index of this folder answers for it (a search forced for a test or a
    // benchmark goes its own way).
    const TwinSearch how = search.how;
    if (FolderIndex* index = search.index;
        index && index->usable() && how == TwinSearch::automatic) {
        struct stat fst;
        if (::fstat(fd, &fst) == 0 && index->indexes(fst.st_dev, fst.st_ino)) {
            bool answered = false;
            std::optional<std::string> host = index->first_case_twin(name, &answered);
            if (answered) {
                if (host && kind != nullptr) {
                    *kind = DirEntry{};
                    set_kind(fd, host->c_str(), DT_UNKNOWN, *kind);
                }
                return host;
            }
        }
    }
    CaseVariants v(name);
    auto by_reading = [&] { return read_for_twin(std::move(folder), dir, v.upper(), kind); };
    if (how == TwinSearch::whole_folder || v.letters() > kMaxLetters) return by_reading();
    const std::uint64_t count = std::uint64_t{1} << v.letters();
    struct stat st;
    auto found = [&](std::uint64_t k) {
        std::optional<std::string> host = v(k);
        if (kind != nullptr) {
            *kind = DirEntry{};
            const unsigned char type = S_ISLNK(st.st_mode)   ? DT_LNK
                                       : S_ISDIR(st.st_mode) ? DT_DIR
                                                             : DT_REG;
            set_kind(fd, host->c_str(), type, *kind);
        }
        return host;
    };

    // The capitals first: the name kelpot and its tools create, found with one question.
    switch (probe(fd, v(0), st)) {
        case Probe::unknown:
            return by_reading();
        case Probe::absent:
            break;
        case Probe::present: {
            if (count == 1) return found(0);
            // A folder that ignores case (vfat, a case-folding ext4 folder) answers for every
            // variant with the file on disk, whose host name need not be the capitals. One
            // more variant tells: absent, or another file, in a folder that keeps case.
            const struct stat caps = st;
            const Probe other = probe(fd, v(count - 1), st);
            if (other == Probe::absent || (other == Probe::present && (st.st_ino != caps.st_ino ||
                                                                       st.st_dev != caps.st_dev))) {
                st = caps;
                return found(0);
            }
            return by_reading();  // the same file (or a hard link of it): only the folder tells
        }
    }
    if (count == 1) return std::nullopt;
    if (how == TwinSearch::automatic && !variants_cheaper(fd, v, count)) return by_reading();
    // The capitals are absent, so the folder keeps case: the first variant found is the first
    // in byte order.
    for (std::uint64_t k = 1; k < count; ++k) {
        switch (probe(fd, v(k), st)) {
            case Probe::absent:
                continue;
            case Probe::present:
                return found(k);
            case Probe::unknown:
                return by_reading();
        }
    }
    return std::nullopt;
}

}  // namespace

bool may_be_own_name(std::string_view host_name) {
    return !host_name.empty() && host_name.front() != '.' && is_ascii(host_name) &&
           is_valid_short_name(host_name);
}

std::string AliasMaker::alias_for(std::string_view host_name) {
    std::string_view h = host_name;
    while (!h.empty() && h.front() == '.') h.remove_prefix(1);
    auto dot = h.rfind('.');
    std::string base = basis_part(h.substr(0, dot), 8);
    std::string ext =
        dot == std::string_view::npos ? std::string{} : basis_part(h.substr(dot + 1), 3);
    if (base.empty()) base = "_";
    unsigned long& n = next_n_.try_emplace(base + "." + ext, 1).first->second;
    for (;; ++n) {
        std::string tail = "~" + std::to_string(n);
        std::string cand = base.substr(0, std::min<size_t>(6, 8 - tail.size())) + tail;
        if (!ext.empty()) cand += "." + ext;
        if (taken_.insert(cand).second) {
            ++n;
            return cand;
        }
    }
}

bool local_file_system(int fd) {
    struct statfs sf;
    if (::fstatfs(fd, &sf) != 0) return false;
    switch (static_cast<unsigned long>(sf.f_type)) {
        case EXT4_SUPER_MAGIC:  // ext2 and ext3 too
        case XFS_SUPER_MAGIC:
        case BTRFS_SUPER_MAGIC:
        case F2FS_SUPER_MAGIC:
        case TMPFS_MAGIC:
        case RAMFS_MAGIC:
        case OVERLAYFS_SUPER_MAGIC:
        case 0x2FC12FC1UL:  // ZFS
            return true;
        default:
            return false;
    }
}

DirView DirView::read(const std::filesystem::path& dir) {
    DirView view;
    view.path_ = dir;
    // Held in blocks: a growing vector would hold its old and its new storage at once (a
    // folder of 100,000 files is 7 MB of entries), and memory freed by a move stays with the
    // process, so gathering first and moving into a vector of the right size costs as much.
    std::deque<DirEntry>& entries = view.entries_;
    scan_folder(open_folder(dir), dir, [&entries](int fd, const struct dirent& de) {
        std::string_view name = de.d_name;
        if (name == "." || name == "..") return;
        DirEntry& e = entries.emplace_back();
        e.host_name = std::string(name);
        e.hidden = name.front() == '.';
        set_kind(fd, de.d_name, de.d_type, e);
    });

    std::sort(entries.begin(), entries.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.host_name < b.host_name; });

    // Own names first, so that no alias can take a name that a file already has. Of the
    // names equal but for case, the first in byte order keeps its name: the candidates are
    // sorted without regard to case, ties in byte order, instead of being put in a set of
    // their own (which would hold a second copy of every name).
    std::vector<std::uint32_t> own;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (may_be_own_name(entries[i].host_name)) own.push_back(static_cast<std::uint32_t>(i));
    auto caseless_before = [&entries](std::uint32_t a, std::uint32_t b) {
        const std::string& x = entries[a].host_name;
        const std::string& y = entries[b].host_name;
        const std::size_t n = std::min(x.size(), y.size());
        for (std::size_t i = 0; i < n; ++i) {
            const char cx = ascii_upper(x[i]);
            const char cy = ascii_upper(y[i]);
            if (cx != cy) return cx < cy;
        }
        return x.size() != y.size() ? x.size() < y.size() : a < b;
    };
    // Names in capitals (those kelpot and its tools make) are in this order already.
    if (!std::is_sorted(own.begin(), own.end(), caseless_before))
        std::sort(own.begin(), own.end(), caseless_before);
    AliasMaker aliases;
    std::size_t need_alias = entries.size();
    for (std::size_t k = 0; k < own.size(); ++k) {
        DirEntry& e = entries[own[k]];
        if (k != 0 && ascii_iequal(entries[own[k - 1]].host_name, e.host_name)) continue;
        e.short_name = ascii_upper(e.host_name);
        --need_alias;
        if (e.short_name.find('~') != std::string::npos) aliases.take(e.short_name);
    }
    own = {};
    if (need_alias != 0) aliases.reserve(need_alias * 2);
    auto give_alias = [&aliases](DirEntry& e) { e.short_name = aliases.alias_for(e.host_name); };
    for (DirEntry& e : entries)
        if (!e.hidden && e.short_name.empty()) give_alias(e);
    for (DirEntry& e : entries)
        if (e.hidden) give_alias(e);

    auto by_short_name = [](const DirEntry& a, const DirEntry& b) {
        return a.short_name < b.short_name;
    };
    // A folder of own names in capitals is in this order already.
    if (!std::is_sorted(entries.begin(), entries.end(), by_short_name))
        std::sort(entries.begin(), entries.end(), by_short_name);
    return view;
}

const DirEntry* DirView::find(std::string_view dos_name) const {
    for (const DirEntry& e : entries_) {
        if (e.hidden) {
            if (e.host_name == dos_name) return &e;
        } else if (ascii_iequal(e.short_name, dos_name)) {
            return &e;
        }
    }
    return nullptr;
}

const DirEntry* DirView::find_host(std::string_view host_name) const {
    for (const DirEntry& e : entries_)
        if (e.host_name == host_name) return &e;
    return nullptr;
}

std::optional<DirEntry> DirView::lookup(const std::filesystem::path& dir, std::string_view dos_name,
                                        Search search) {
    // An alias, from the caller's index of this folder (a search forced for a test or a
    // benchmark goes its own way).
    if (FolderIndex* index = search.index;
        index && index->usable() && search.how == TwinSearch::automatic &&
        may_be_own_name(dos_name) && dos_name.find('~') != std::string_view::npos) {
        const posix::UniqueFd folder = open_folder(dir);
        struct stat fst;
        if (::fstat(folder.get(), &fst) == 0 && index->indexes(fst.st_dev, fst.st_ino)) {
            bool answered = false;
            std::optional<std::string> host = index->host_for_short_name(dos_name, &answered);
            if (answered) {
                if (!host) return std::nullopt;
                DirEntry e;
                set_kind(folder.get(), host->c_str(), DT_UNKNOWN, e);
                e.host_name = std::move(*host);
                e.short_name = ascii_upper(dos_name);
                return e;
            }
        }
    }
    if (dos_name.empty() || dos_name.front() == '.' ||
        dos_name.find('~') != std::string_view::npos || !is_ascii(dos_name) ||
        !is_valid_short_name(dos_name)) {
        const DirView v = read(dir);
        const DirEntry* e = v.find(dos_name);
        return e ? std::optional<DirEntry>(*e) : std::nullopt;
    }
    // Aliases always hold '~', so only an own name can be this one: the first in host-name
    // order of the valid 8.3 names equal to it without regard to case (a later case twin
    // gets an alias). Every host name equal to a valid 8.3 name of ASCII characters but for
    // case is one too.
    DirEntry e;
    std::optional<std::string> host = find_twin(open_folder(dir), dir, dos_name, &e, search);
    if (!host) return std::nullopt;
    e.host_name = std::move(*host);
    e.short_name = ascii_upper(dos_name);
    return e;
}

std::optional<std::string> DirView::first_case_twin(const std::filesystem::path& dir,
                                                    std::string_view name, Search search) {
    return find_twin(open_folder(dir), dir, name, nullptr, search);
}

std::string to_dos_path(const std::filesystem::path& host_dir) {
    std::filesystem::path abs =
        host_dir.is_absolute() ? host_dir : std::filesystem::absolute(host_dir);
    abs = abs.lexically_normal();
    std::string out = "C:";
    std::filesystem::path parent = abs.root_path();
    bool any = false;
    for (const auto& part : abs.relative_path()) {
        std::string name = part.string();
        if (name.empty()) continue;
        std::string shown;
        try {
            DirView v = DirView::read(parent);
            if (const DirEntry* e = v.find_host(name)) shown = e->short_name;
        } catch (const std::filesystem::filesystem_error&) {
        }
        if (shown.empty()) shown = ascii_upper(name);
        out += '\\';
        out += shown;
        any = true;
        parent /= part;
    }
    if (!any) out += '\\';
    return out;
}

HostPath to_host_path(std::string_view dos_path, const std::filesystem::path& cwd, bool with_dos,
                      Search search) {
    HostPath r;
    std::string_view p = dos_path;
    if (p.size() >= 2 && p[1] == ':') {
        char drive = ascii_upper(p[0]);
        if (drive < 'A' || drive > 'Z') return r;
        if (drive != 'C') {
            r.status = PathStatus::other_drive;
            return r;
        }
        p.remove_prefix(2);
    }
    if (p.empty()) return r;

    // The parts to walk, after "." and ".." are resolved against the starting folder.
    std::filesystem::path base;
    if (p.front() == '\\' || p.front() == '/') {
        base = "/";
    } else {
        base = (cwd.is_absolute() ? cwd : std::filesystem::absolute(cwd)).lexically_normal();
    }
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= p.size()) {
        size_t j = p.find_first_of("\\/", i);
        if (j == std::string_view::npos) j = p.size();
        std::string_view part = p.substr(i, j - i);
        i = j + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
            else if (base.has_relative_path())
                base = base.parent_path();
            continue;
        }
        if (has_wildcard(part) || !is_valid_short_name(part)) return r;  // bad_name
        parts.push_back(ascii_upper(part));
    }
    std::filesystem::path dir = base;
    std::string dos = with_dos ? to_dos_path(base) : std::string();
    auto add_dos = [&dos, with_dos](std::string_view name) {
        if (!with_dos) return;
        if (dos.back() != '\\') dos += '\\';
        dos += name;
    };
    if (parts.empty()) {
        r.status = PathStatus::found;
        r.host = base;
        r.dos = dos;
        r.is_dir = true;
        return r;
    }
    for (size_t k = 0; k < parts.size(); ++k) {
        bool last = k + 1 == parts.size();
        std::optional<DirEntry> found;
        try {
            found = DirView::lookup(dir, parts[k], search);
        } catch (const std::filesystem::filesystem_error&) {
            r.status = PathStatus::path_not_found;
            return r;
        }
        const DirEntry* e = found ? &*found : nullptr;
        if (!last) {
            if (e == nullptr || !e->is_dir) {
                r.status = PathStatus::path_not_found;
                return r;
            }
            dir /= e->host_name;
            add_dos(e->short_name);
            continue;
        }
        if (e == nullptr) {
            r.status = PathStatus::not_found;
            r.host = dir / parts[k];
            add_dos(parts[k]);
        } else {
            r.status = PathStatus::found;
            r.host = dir / e->host_name;
            r.is_dir = e->is_dir;
            r.is_link = e->is_link;
            add_dos(e->short_name);
        }
        r.dos = dos;
    }
    return r;
}

}  // namespace dos
