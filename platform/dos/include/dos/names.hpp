// SPDX-License-Identifier: MIT
// The DOS view of a host folder: every host file seen through an 8.3 short name.
// kelpot, command and pkunzip are three processes; all of them derive the same short
// names for the same folder from this one module.
//
// How short names are given (the same folder always gives the same names):
//  - "." and ".." are not entries.
//  - Visible host names (not starting with a dot) are taken in byte order. One that is a
//    valid 8.3 name made only of ASCII characters is its own short name in capitals --
//    unless an earlier name in byte order already took that short name: of two case twins
//    (GAMES.ZIP, games.zip) the first in byte order keeps the name ("GAMES.ZIP" < "games.zip")
//    and the other gets an alias.
//  - Every other visible name gets an alias BASENA~N.EXT, again in byte order, with the
//    smallest N >= 1 whose alias is not taken yet. The basis: leading dots removed; the
//    extension is the part after the last dot; blanks are dropped and the other dots too;
//    characters not allowed in an alias become '_' (a non-ASCII UTF-8 character becomes one
//    '_'); letters upper-cased; the base cut to 6 characters (fewer for N >= 10, so the
//    alias keeps 8), the extension to 3.
//  - Hidden names (starting with a dot) get aliases last, so that adding or removing a
//    dot-file never changes what visible files are called.
// An alias never contains a blank, a control character or any of <>|&;"*?+,=[]/\: so no
// host name can change what a command line made from short names does.
#pragma once

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/ascii.hpp"

namespace dos {

struct DirEntry {
    std::string host_name;   // the name on the host file system
    std::string short_name;  // "GAMES.ZIP", "COMMAN~1.ZIP": capitals, no path
    bool is_dir = false;     // a folder, or a symbolic link to one
    bool hidden = false;     // host names starting with a dot
    bool is_link = false;    // the host entry is a symbolic link
};

// A valid DOS 8.3 name: 1-8 name characters, optionally a dot and 1-3 extension
// characters, from the characters DOS allows (no blanks, no wildcards, no
// redirection or pipe characters, none of & ; " + , = [ ] / \ :). Bytes 80h-FFh (code
// page 437 letters) are allowed. Case is not looked at.
bool is_valid_short_name(std::string_view name);

// True when the name holds a DOS wildcard character ('*' or '?').
bool has_wildcard(std::string_view name);

// DOS wildcard match: '*' and '?' apply to the name and the extension separately
// ("*.ZIP", "FILE_ID.DIZ", "*.*", "A?.*"). Case-insensitive. As on MS-DOS 6.22 each part
// is padded to its full width and compared position by position: '?' also matches the
// padding ("A?.*" matches "A.TXT"), '*' fills its part with '?' and whatever follows it
// in that part is ignored; a pattern without a dot has an empty extension, so "*" alone
// matches only names without an extension, "*.*" matches every name.
bool wildcard_match(std::string_view pattern, std::string_view short_name);

// True when the pattern matches every name ("*.*", "????????.???", "*.???").
bool wildcard_matches_all(std::string_view pattern);

class FolderIndex;

// How first_case_twin (and so lookup) searches: `automatic` (the default) asks for case
// variants or reads the folder, whichever its cost figures say is cheaper, and lets the
// caller's folder index answer; the others force one way, for tests and benchmarks. The
// answer never depends on it.
enum class TwinSearch { automatic, variants, whole_folder };

// How a look-up searches: the way, and the folder index the caller keeps (null: none). An
// index answers for its own folder only, and only in the automatic way; look-ups in other
// folders, and with an index that can no longer tell, go their usual way. A plain Search
// uses no index.
struct Search {
    TwinSearch how = TwinSearch::automatic;
    FolderIndex* index = nullptr;

    Search() = default;
    // A way forced for a test or a benchmark, without an index.
    Search(TwinSearch way) : how(way) {}
    explicit Search(FolderIndex* folder_index) : index(folder_index) {}
};

// One host folder as DOS sees it.
class DirView {
  public:
    // Reads the folder; throws std::filesystem::filesystem_error on failure.
    static DirView read(const std::filesystem::path& dir);

    // Entries sorted by short name; hidden entries included (flagged). Kept in blocks, not
    // one array, so that reading a large folder never holds two copies of it.
    const std::deque<DirEntry>& entries() const { return entries_; }

    // Case-insensitive look-up of a DOS name (no path part). Hidden entries are found
    // only by their exact host name.
    const DirEntry* find(std::string_view dos_name) const;

    // The entry with exactly this host name, hidden or not.
    const DirEntry* find_host(std::string_view host_name) const;

    // What read(dir).find(dos_name) gives, without building the whole view when the name
    // cannot be an alias (no '~'): then only a host name equal to it without regard to
    // case can be it, the first of those in byte order (see first_case_twin). Throws as
    // read() does.
    static std::optional<DirEntry> lookup(const std::filesystem::path& dir,
                                          std::string_view dos_name, Search search = {});

    // The first in byte order of the host names in the folder that equal `name` but for the
    // case of ASCII letters (the name itself included), or nothing when there is none. The
    // answer is always that of a pass over the whole folder; it is found, where that is
    // cheaper, by asking for the name's case variants one by one instead (GAMES.ZIP,
    // GAMES.ZIp, ..., games.zip: capitals sort first, so the first found is the first in
    // byte order). Throws as read() does.
    static std::optional<std::string> first_case_twin(const std::filesystem::path& dir,
                                                      std::string_view name, Search search = {});

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
    std::deque<DirEntry> entries_;
};

// The DOS path of a host folder: "C:\" followed by the short names of the folders from the
// host root down, joined by '\' ("C:\TMP\COMMAN~1"). The path should be absolute; a relative
// one is taken from the current folder. A component whose parent cannot be read is shown
// upper-cased.
std::string to_dos_path(const std::filesystem::path& host_dir);

enum class PathStatus {
    found,           // the named file or folder exists: host is its host path
    not_found,       // the folders exist but the last name does not: host is where it would be
                     // created (under the DOS name in capitals)
    path_not_found,  // a folder on the way does not exist (or is not a folder)
    other_drive,     // a drive other than C: was named
    bad_name,        // empty, a wildcard, or a part that is not a valid 8.3 name
};

struct HostPath {
    PathStatus status = PathStatus::bad_name;
    std::filesystem::path host;  // host path (for found and not_found)
    std::string dos;             // with_dos only: absolute DOS name in capitals, "C:\DIR\FILE.EXT"
    bool is_dir = false;         // found: the entry is a folder (or a link to one)
    bool is_link = false;        // found: the entry is a symbolic link
};

// Resolves a DOS path ("C:\DIR\FILE.EXT", "\X", "FILE", "..\X", "C:FILE") against the host
// folder cwd. Drive C: is the host root; each part is looked up through DirView, so short
// names and aliases work. '/' is taken like '\'. "." and ".." are resolved (".." at the root
// stays there). Wildcards and invalid names give bad_name; nothing throws for the expected
// failures. The absolute DOS name (which reads every folder above cwd) is worked out only
// with with_dos. Each part is looked up as `search` says.
HostPath to_host_path(std::string_view dos_path, const std::filesystem::path& cwd,
                      bool with_dos = false, Search search = {});

}  // namespace dos
