// SPDX-License-Identifier: MIT
#include "frontend/terminfo.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "posix/fd.hpp"
#include "posix/io.hpp"

namespace frontend {

namespace {

// Tells from TERM's compiled terminfo entry whether the terminal can address the cursor and
// whether it erases in the current background colour. terminfo_candidates lists the paths to try,
// terminfo_entry loads the first file that parses, and the two parsers look up one capability each
// in its bytes. They give nullopt for bytes that are not a usable entry and false for a capability
// that is absent. With no entry found, cursor addressing is assumed and, outside tmux, erasing in
// colour is not.
constexpr int kLegacyMagic = 0432;    // 16-bit numbers
constexpr int kWideMagic = 01036;     // 32-bit numbers
constexpr int kCursorAddress = 10;    // cup's index among the string capabilities
constexpr int kBackColourErase = 28;  // bce's index among the boolean capabilities

// Little-endian and signed: FF FF reads as 0xFFFF and becomes -1. The caller checks that at + 1 is
// inside b.
int short_at(std::string_view b, std::size_t at) {
    const int v = static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8);
    return v >= 0x8000 ? v - 0x10000 : v;
}

}  // namespace

std::optional<bool> terminfo_has_cursor_address(std::string_view b) {
    if (b.size() < 12) return std::nullopt;
    const int magic = short_at(b, 0);
    if (magic != kLegacyMagic && magic != kWideMagic) return std::nullopt;
    const int names = short_at(b, 2), bools = short_at(b, 4), numbers = short_at(b, 6),
              strings = short_at(b, 8);
    if (names < 0 || bools < 0 || numbers < 0 || strings < 0) return std::nullopt;
    // The names and the one-byte booleans follow the 12-byte header: 11 bytes of names and 38
    // booleans end at 61, which the next line rounds up to 62.
    std::size_t at = 12 + static_cast<std::size_t>(names) + static_cast<std::size_t>(bools);
    if (at % 2) ++at;  // numbers start on an even byte
    // Only the numbers widen with the magic; the string offsets after them are 16-bit in both
    // formats.
    at += static_cast<std::size_t>(numbers) * (magic == kWideMagic ? 4 : 2);
    if (strings <= kCursorAddress) return false;
    const std::size_t offset_at = at + 2 * kCursorAddress;
    // The counts come from the file and may point past its end, so the offset is checked before it
    // is read.
    if (offset_at + 2 > b.size()) return std::nullopt;
    return short_at(b, offset_at) >= 0;  // -1 absent, -2 cancelled
}

std::optional<bool> terminfo_has_back_colour_erase(std::string_view b) {
    if (b.size() < 12) return std::nullopt;
    const int magic = short_at(b, 0);
    if (magic != kLegacyMagic && magic != kWideMagic) return std::nullopt;
    const int names = short_at(b, 2), bools = short_at(b, 4);
    if (names < 0 || bools < 0) return std::nullopt;
    // A table may stop early: index 28 needs at least 29 booleans, and a shorter table means the
    // capability is absent, not that the entry is bad.
    if (bools <= kBackColourErase) return false;
    const std::size_t at = 12 + static_cast<std::size_t>(names) + kBackColourErase;
    if (at >= b.size()) return std::nullopt;
    return b[at] == 1;
}

// Directories are listed in order of preference, since the first usable file wins: TERMINFO, the
// home directory, TERMINFO_DIRS, then the system ones. A directory listed twice only costs another
// try.
std::vector<std::string> terminfo_candidates(std::string_view term) {
    std::vector<std::string> dirs;
    if (const char* t = std::getenv("TERMINFO"); t && *t) dirs.emplace_back(t);
    if (const char* h = std::getenv("HOME"); h && *h) dirs.push_back(std::string(h) + "/.terminfo");
    const std::vector<std::string> system = {"/etc/terminfo", "/lib/terminfo",
                                             "/usr/share/terminfo"};
    if (const char* list = std::getenv("TERMINFO_DIRS"); list && *list) {
        std::string_view rest = list;
        for (;;) {
            const std::size_t colon = rest.find(':');
            const std::string_view d = rest.substr(0, colon);
            // An empty element stands for the system directories: "/a::/b" gives /a, those three,
            // then /b.
            if (d.empty())
                dirs.insert(dirs.end(), system.begin(), system.end());
            else
                dirs.emplace_back(d);
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    dirs.insert(dirs.end(), system.begin(), system.end());
    std::vector<std::string> out;
    if (term.empty() || term.find('/') != std::string_view::npos) return out;
    constexpr char kDigits[] = "0123456789abcdef";
    const auto first = static_cast<unsigned char>(term[0]);
    // Entries are filed under the name's first letter or its hex code, so "xterm" is tried as
    // x/xterm and 78/xterm.
    const char hex[3] = {kDigits[first >> 4], kDigits[first & 15], '\0'};
    for (const std::string& d : dirs) {
        out.push_back(d + "/" + term[0] + "/" + std::string(term));
        out.push_back(d + "/" + hex + "/" + std::string(term));
    }
    return out;
}

namespace {

// TERM's compiled entry, or nothing when none is found.
std::optional<std::string> terminfo_entry(const char* term) {
    for (const std::string& path : terminfo_candidates(term)) {
        const posix::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!file) continue;
        const int fd = file.get();
        struct stat st;
        std::string bytes;
        // Entries are a few kilobytes; anything far larger is not one.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size <= 65536) {
            bytes.resize(static_cast<std::size_t>(st.st_size));
            // Cut to what was really read, so that a short read leaves no zero bytes to be parsed
            // as data.
            bytes.resize(posix::read_all(fd, bytes.data(), bytes.size()).done);
        }
        // Tests that there is an answer, not that it is true: an entry without cup is accepted,
        // while an unreadable one falls through to the next path.
        if (terminfo_has_cursor_address(bytes)) return bytes;
    }
    return std::nullopt;
}

}  // namespace

bool addresses_cursor(const char* term) {
    if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) return false;
    const std::optional<std::string> entry = terminfo_entry(term);
    // The inner optional holds a value here, since terminfo_entry returns only bytes this same
    // parser could answer for.
    return entry ? *terminfo_has_cursor_address(*entry) : true;
}

bool erases_in_colour(const char* term) {
    if (term == nullptr || *term == '\0') return false;
    // tmux erases in the current background, though its entries do not say so.
    if (const char* tmux = std::getenv("TMUX"); tmux && *tmux) return true;
    const std::optional<std::string> entry = terminfo_entry(term);
    // An entry is accepted on its cursor answer alone, so this parser may still give nullopt,
    // which counts as no.
    return entry && terminfo_has_back_colour_erase(*entry).value_or(false);
}

}  // namespace frontend
