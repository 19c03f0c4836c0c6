// pkunzip: extracts members of a ZIP archive into the current folder, with the command line
// of the classic DOS PKUNZIP for what kelpot needs:
//
//   pkunzip [options] zipfile [file specs...]
//     -e  extract (the default)       -o  overwrite existing files
//     -t  test (decode and check)     -v  list the members
//     -h  this help                   --help, --version  as GNU programs have them
//
// Options are case-insensitive and start with '-' or '/' (the two long ones: whole words, as
// they are spelt). The zipfile is found through the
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
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "command_line.hpp"
#include "dos/names.hpp"
#include "extract.hpp"
#include "listing.hpp"
#include "place.hpp"
#include "report.hpp"
#include "text/ascii.hpp"
#include "zipcore/archive.hpp"
#include "zipfile.hpp"

namespace {

using pkunzip::Mode;
using zipcore::Entry;

bool spec_matches(const std::string& spec, const std::string& file_name) {
    if (!dos::has_wildcard(spec)) return text::ascii_iequal(spec, file_name);
    return dos::wildcard_match(spec, file_name);
}

// Matching members by file name in capitals, in the order the names first appear.
struct SameName {
    std::vector<Entry> members;  // in directory order
    std::size_t meant = 0;       // the one at the root, else the first
};

void run(const pkunzip::Options& opt, pkunzip::Report& report) {
    std::optional<pkunzip::Zipfile> zip = pkunzip::open_zipfile(opt.zipname, report);
    if (!zip) return;
    const std::string shown_zip = text::ascii_upper(opt.zipname);
    const std::vector<std::string>& specs = opt.specs;
    std::vector<bool> spec_used(specs.size(), false);
    std::vector<SameName> chosen;
    std::unordered_map<std::string, std::size_t> by_name;
    bool directory_read = false;
    try {
        zipcore::Archive ar(zip->fd.get(), zip->size);
        pkunzip::Listing listing(report);
        if (opt.mode == Mode::list) listing.header(shown_zip);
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
                if (opt.mode == Mode::list) {
                    listing.line(e);
                    return true;
                }
                std::string key = text::ascii_upper(fname);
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
            report.say(shown_zip, err.what());
            report.note(pkunzip::status_for(err.code()));
        }
        if (opt.mode == Mode::list) listing.totals();
        pkunzip::Extractor extractor(ar, opt, report);
        for (const SameName& same : chosen) {
            // Testing looks at every member; extraction writes the one meant first, or
            // with -o last, the others meeting the file of that name.
            const bool extracting = opt.mode == Mode::extract;
            const bool meant_last = extracting && opt.overwrite;
            if (extracting && !meant_last) extractor.member(same.members[same.meant]);
            for (std::size_t i = 0; i < same.members.size(); ++i)
                if (!extracting || i != same.meant) extractor.member(same.members[i]);
            if (meant_last) extractor.member(same.members[same.meant]);
        }
    } catch (const zipcore::Error& err) {
        report.say(shown_zip, err.what());
        report.note(pkunzip::status_for(err.code()));
    }
    // A spec is known to match nothing only when the whole directory could be read.
    for (std::size_t i = 0; i < specs.size() && directory_read; ++i) {
        if (!spec_used[i]) {
            report.say(specs[i], "no such file in the zipfile");
            report.note(pkunzip::kNoMatch);
        }
    }
    if (specs.empty() && chosen.empty() && report.status() == pkunzip::kOk &&
        opt.mode != Mode::list) {
        report.say(shown_zip, "no files in the zipfile");
        report.note(pkunzip::kNoMatch);
    }
}

}  // namespace

int main(int argc, char** argv) {
    pkunzip::install_signal_handlers();
    int status = 0;
    const std::optional<pkunzip::Options> opt = pkunzip::parse_command_line(argc, argv, status);
    if (!opt) return status;
    pkunzip::Report report;
    run(*opt, report);
    report.flush();
    return report.status();
}
