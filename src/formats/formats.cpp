// SPDX-License-Identifier: MIT
#include "formats/formats.hpp"

#include "options/options.hpp"
#include "text/ascii.hpp"

namespace kelpot {

namespace {

// Turns name list lines into extraction commands, extractor names and log lines. A line is split
// into base name and extension, and the extension then selects the table row that supplies the
// program. Splitting and the extension test depend on the run's option, while the row lookup does
// not.
struct Row {
    std::string_view ext;
    std::string_view program;  // with its command letter
};

// ZIP first: of two archives with one base name, the ZIP keeps its NAME.DIZ, as it has it
// without the option.
constexpr Row kFormats[] = {
    {"ZIP", "PKUNZIP -e"}, {"ARJ", "ARJ e"},   {"LZH", "LHA e"},
    {"LHA", "LHA e"},      {"RAR", "UNRAR e"}, {"7Z", "7Z e"},
};

// The result points into the constant table, so it stays valid; callers must handle null for an
// unknown extension.
const Row* find(std::string_view ext) {
    for (const Row& r : kFormats)
        if (text::ascii_iequal(r.ext, ext)) return &r;
    return nullptr;
}

// The empty check comes first because front() on an empty string is undefined.
std::string as_argument(const std::string& name) {
    return !name.empty() && name.front() == '-' ? ".\\" + name : name;
}

}  // namespace

bool all_formats() { return options().all_formats; }

bool listed_extension(std::string_view ext) {
    if (!all_formats()) return text::ascii_iequal(ext, "ZIP");
    return find(ext) != nullptr;
}

// Only the last dot separates: "A.B.arj" gives "A.B" and "ARJ".
ListedArchive split_listed(const std::string& line) {
    if (!all_formats()) return {line, "ZIP"};
    const std::size_t dot = line.rfind('.');
    if (dot == std::string::npos) return {line, "ZIP"};
    return {line.substr(0, dot), text::ascii_upper(line.substr(dot + 1))};
}

// emplace keeps an existing entry, so GAME.ARJ followed by GAME.ZIP ends as GAME.ZIP, while the
// reverse order changes nothing.
void note_description_owner(std::map<std::string, std::string>& owners, const std::string& listed) {
    const ListedArchive a = split_listed(listed);
    auto [it, fresh] = owners.emplace(text::ascii_upper(a.base), listed);
    if (!fresh && a.ext == "ZIP" && split_listed(it->second).ext != "ZIP") it->second = listed;
}

// An extension without a row also takes the PKUNZIP branch, which passes the base name alone.
std::string extract_command_for(const ListedArchive& a, std::string_view member) {
    const Row* row = find(a.ext);
    if (row == nullptr || row->ext == "ZIP")
        return "PKUNZIP -e " + as_argument(a.base) + " " + std::string(member) + " > NUL";
    return std::string(row->program) + " " + as_argument(a.base + "." + a.ext) + " " +
           std::string(member) + " > NUL";
}

// Cutting at the first space turns "UNRAR e" into "UNRAR", then "unrar".
std::string bundled_extractor(std::string_view ext) {
    const Row* row = find(ext);
    if (row == nullptr || row->ext == "ZIP") return {};
    const std::string_view program = row->program.substr(0, row->program.find(' '));
    return text::ascii_lower(std::string(program));
}

std::string missing_log_line(const ListedArchive& a) {
    return a.base + "." + a.ext + " -Contains NO FILE_ID.DIZ!  ALSO check if " + a.ext +
           " is corrupt.";
}

}  // namespace kelpot
