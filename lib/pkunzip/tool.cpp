// SPDX-License-Identifier: MIT
// The run of pkunzip: the command line, the zipfile, then each member meant.
#include "pkunzip/tool.hpp"

#include <new>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "command_line.hpp"
#include "dos/names.hpp"
#include "extract.hpp"
#include "listing.hpp"
#include "member_names.hpp"
#include "place.hpp"
#include "posix/io.hpp"
#include "report.hpp"
#include "text/ascii.hpp"
#include "zipcore/archive.hpp"
#include "zipfile.hpp"

namespace {

using pkunzip::Mode;
using zipcore::Entry;

using pkunzip::spec_matches;

// Matching members by file name in capitals, in the order the names first appear.
struct SameName {
    std::vector<Entry> members;  // in directory order
    std::size_t meant = 0;       // the one at the root, else the first
};

void run(const pkunzip::Options& opt, pkunzip::Report& report) {
    std::optional<pkunzip::Zipfile> zip = pkunzip::open_zipfile(opt.zipname, report, opt.search);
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
            if (opt.mode == Mode::console) {
                extractor.member(same.members[same.meant]);  // the one meant, once
                continue;
            }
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

namespace pkunzip {

int run_tool(const std::vector<std::string>& args, Streams streams) {
    const SignalCleanup cleanup;
    int status = 0;
    const std::optional<Options> opt = parse_command_line(args, status, streams.out, streams.err);
    if (!opt) return status;
    Options options = *opt;
    options.file_limit = streams.file_limit;
    options.search = dos::Search(streams.folder_index);
    Report report(streams.out, streams.err);
    try {
        run(options, report);
    } catch (const PastFileLimit&) {
        return kEndedAtFileLimit;  // what was still to go to standard output is lost with it
    } catch (const std::bad_alloc&) {
        // The archive's directory did not fit: said like a member that does not.
        report.say(text::ascii_upper(opt->zipname),
                   zipcore::message(zipcore::Errc::too_much_memory));
        report.note(kUnsupported);
    }
    report.flush();
    // A listing or a message that could not be written is a failure, said as the last line
    // when it was the program's own standard output or error.
    if (streams.out == 1 && streams.err == 2) {
        if (posix::report_standard_write_error("pkunzip", "\r\n")) return kWriteError;
    } else if (report.write_error() != 0) {
        return kWriteError;
    }
    return report.status();
}

}  // namespace pkunzip
