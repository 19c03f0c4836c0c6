// The DOS view of a host folder: every host file seen through an 8.3 short name.
// kelpot, command and pkunzip are three processes; all of them derive the same short
// names for the same folder from this one module.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

struct DirEntry {
    std::string host_name;   // the name on the host file system
    std::string short_name;  // "GAMES.ZIP", "COMMAN~1.ZIP": capitals, no path
    bool is_dir = false;
    bool hidden = false;     // host names starting with a dot
};

// A valid DOS 8.3 name: 1-8 name characters, optionally a dot and 1-3 extension
// characters, from the characters DOS allows (no blanks, no wildcards, no
// redirection or pipe characters). Case is not looked at.
bool is_valid_short_name(std::string_view name);

// ASCII upper-casing (code page 437 bytes above 127 are left as they are).
std::string to_upper(std::string_view s);

// DOS wildcard match: '*' and '?' apply to the name and the extension separately
// ("*.ZIP", "FILE_ID.DIZ", "*.*", "A?.*"). Case-insensitive.
bool wildcard_match(std::string_view pattern, std::string_view short_name);

// One host folder as DOS sees it.
class DirView {
public:
    // Reads the folder; throws std::filesystem::filesystem_error on failure.
    static DirView read(const std::filesystem::path& dir);

    // Entries sorted by short name; hidden entries included (flagged).
    const std::vector<DirEntry>& entries() const { return entries_; }

    // Case-insensitive look-up of a DOS name (no path part). Hidden entries are found
    // only by their exact host name.
    const DirEntry* find(std::string_view dos_name) const;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::vector<DirEntry> entries_;
};

}  // namespace dos
