// SPDX-License-Identifier: MIT
// The archive formats a run works through. Without --all-formats there is one, ZIP, and every
// name in the name list is a base name; with it, ARJ, LZH, LHA, RAR and 7Z as well, and each
// line of the name list is the archive's DOS name with its extension, so that each archive
// goes to its own extractor.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace kelpot {

// Whether the run lists every format (--all-formats).
bool all_formats();

// Whether an extension (without the dot, any case) is one the run lists.
bool listed_extension(std::string_view ext);

// A name list line split into the base name and the extension in capitals ("ZIP" for a line
// of the ZIP-only run, which holds the base name alone).
struct ListedArchive {
    std::string base;
    std::string ext;
};
ListedArchive split_listed(const std::string& line);

// Of archives with one base name (GAME.ZIP and GAME.ARJ), the one whose description NAME.DIZ
// is: the ZIP, else the first noted. `owners` maps base names in capitals to name list lines;
// `listed` is the next archive's line, in the listing's order.
void note_description_owner(std::map<std::string, std::string>& owners, const std::string& listed);

// The line that extracts `member` from the archive into the current folder, its output to
// NUL: "PKUNZIP -e GAME FILE_ID.DIZ > NUL", "ARJ e GAME.ARJ FILE_ID.DIZ > NUL", and LHA,
// UNRAR and 7Z likewise. A name beginning with '-' goes as a path from the current folder,
// so that no extractor takes it for an option.
std::string extract_command_for(const ListedArchive& a, std::string_view member);

// The name of the bundled extractor of an extension's format ("arj", "lha", "unrar", "7z"), or
// empty for ZIP and an extension of no listed format.
std::string bundled_extractor(std::string_view ext);

// The log line of an archive without a description: "GAME.ZIP -Contains NO FILE_ID.DIZ!  ALSO
// check if ZIP is corrupt.", with the archive's own extension in both places.
std::string missing_log_line(const ListedArchive& a);

}  // namespace kelpot
