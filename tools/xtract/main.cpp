// SPDX-License-Identifier: MIT
// The bundled extractors of the other archive formats, one program per format (this file is
// built once for each, XTRACT_FORMAT naming it), with the command line of PKUNZIP's shape
// for what kelpot needs:
//
//   arj   e NAME[.ARJ] [file specs...]      lha e NAME[.LZH] [file specs...]
//   unrar e NAME[.RAR] [file specs...]      7z  e NAME[.7Z]  [file specs...]
//     e  extract (without folders)   t  test (decode and check)   -h  this help
//     c  extract to standard output, nothing written to disk (the first member of each
//        name; a damaged one is said and fails the run after what came before the damage)
//
// The archive is found through the DOS 8.3 view of its folder as pkunzip finds a zipfile; a
// name without an extension gets the format's own. File specs are DOS wildcards matched,
// without regard to case, against each member's file name (the part after the last '/' or
// '\'); none means every member. Members are written into the current folder under their
// file names in capitals, never under a path from the archive. When several members share a
// file name, one at the archive root is taken first, else the first in the archive; should it
// be damaged, the next of that name in the same order.
//
// Exactly as pkunzip: nothing is written but complete, checked members (each goes into a
// hidden temporary file that takes its name only once the format's CRC and the size check
// out), an existing file is never replaced, no password is ever asked and encrypted members
// are refused at once; messages go to standard error, one line "NAME: reason" each, ending in
// CR LF; the exit status is the highest that applies, with pkunzip's numbers (0 all done,
// 1 a file exists, 2 a damaged member, 3 a damaged archive or another format, 4 encrypted or
// unsupported, 9 archive not found, 10 bad command line, 11 no member matches, 50 write error).
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "member_names.hpp"
#include "place.hpp"
#include "posix/file.hpp"
#include "posix/io.hpp"
#include "report.hpp"
#include "text/ascii.hpp"
#include "xtract/reader.hpp"
#include "zipcore/decoders.hpp"
#include "zipfile.hpp"

#ifndef XTRACT_FORMAT
#error "XTRACT_FORMAT names the format this program reads"
#endif

namespace {

using pkunzip::Report;
using pkunzip::Status;
using xtract::Failure;
using xtract::Member;

constexpr xtract::Format kFormat = xtract::Format::XTRACT_FORMAT;

struct Options {
    bool test = false;
    bool console = false;
    std::string archive;
    std::vector<std::string> specs;
};

std::string usage() {
    const xtract::FormatInfo& f = xtract::info(kFormat);
    const std::string prog = text::ascii_lower(f.program);
    return "Usage: " + prog + " e|t|c archive[" + f.default_ext +
           "] [file specs...]\r\n"
           "  e  extract files without their folders    t  test files\r\n"
           "  c  extract to standard output (nothing written to disk)\r\n"
           "  -h show this help\r\n"
           "File specs may hold the wildcards * and ?; none means every file.\r\n"
           "Files are written to the current folder, names in capitals; an existing file is\r\n"
           "never replaced, and encrypted files are refused.\r\n"
           "Exit status: 0 all done, 1 file exists (skipped), 2 damaged member, 3 damaged\r\n"
           "archive, 4 encrypted or unsupported, 9 archive not found, 10 bad command line,\r\n"
           "11 no member matches a file spec, 50 write error.\r\n";
}

std::optional<Options> parse(int argc, char** argv, int& status) {
    const std::string prog = text::ascii_lower(xtract::info(kFormat).program);
    if (argc >= 2) {
        const std::string a = text::ascii_lower(argv[1]);
        if (a == "-h" || a == "--help" || a == "/?" || a == "-?" || a == "h") {
            posix::write_all(1, usage());
            status = pkunzip::kOk;
            return std::nullopt;
        }
    }
    if (argc < 3) {
        posix::write_all(2, prog + ": no archive given\r\n" + usage());
        status = pkunzip::kBadCommandLine;
        return std::nullopt;
    }
    const std::string command = text::ascii_lower(argv[1]);
    if (command != "e" && command != "t" && command != "c") {
        posix::write_all(
            2, prog + ": unknown command " + pkunzip::printable(argv[1]) + "\r\n" + usage());
        status = pkunzip::kBadCommandLine;
        return std::nullopt;
    }
    Options opt;
    opt.test = command == "t";
    opt.console = command == "c";
    opt.archive = argv[2];
    for (int i = 3; i < argc; ++i) opt.specs.emplace_back(argv[i]);
    return opt;
}

// The members of one file name, in the order they are tried: those at the root first.
struct SameName {
    std::string shown;  // the file name in capitals
    std::vector<std::size_t> tries;
    std::size_t next = 0;
    bool done = false;        // placed or tested, or given up
    std::string placed_from;  // the member that was written
};

class Job {
  public:
    Job(const Options& opt, Report& report) : opt_(opt), report_(report) {}

    void run() {
        const std::string shown_archive = text::ascii_upper(opt_.archive);
        const std::optional<std::string> path =
            pkunzip::find_zipfile(opt_.archive, xtract::info(kFormat).default_ext);
        if (!path) {
            say(opt_.archive, "archive not found", pkunzip::kNoZipfile);
            return;
        }
        posix::RegularFile file = posix::open_regular(path->c_str(), O_RDONLY | O_NONBLOCK);
        if (!file) {
            say(opt_.archive,
                file.error == 0 ? "not a file"
                                : std::string("cannot open: ") + std::strerror(file.error),
                pkunzip::kNoZipfile);
            return;
        }
        try {
#ifdef XTRACT_LIBARCHIVE
            std::unique_ptr<xtract::Reader> reader =
                xtract::open_libarchive_reader(kFormat, file.fd.get());
#else
            std::unique_ptr<xtract::Reader> reader =
                xtract::open_arj_reader(file.fd.get(), static_cast<std::uint64_t>(file.st.st_size));
#endif
            std::optional<Failure> damage;
            members_ = reader->members(damage);
            if (damage) say(shown_archive, damage->what(), damage->status());
            choose(!damage);
            // Each pass tries the next member of every name still to do.
            for (;;) {
                std::vector<std::size_t> indices;
                std::map<std::size_t, std::size_t> group_of;
                for (std::size_t g = 0; g < groups_.size(); ++g) {
                    SameName& s = groups_[g];
                    if (s.done || s.next >= s.tries.size()) continue;
                    group_of[s.tries[s.next]] = g;
                    indices.push_back(s.tries[s.next++]);
                }
                if (indices.empty()) break;
                std::sort(indices.begin(), indices.end());
                std::set<std::size_t> visited;
                reader->extract(indices, [&](const Member& m, const xtract::Decode& decode) {
                    visited.insert(m.index);
                    member(groups_[group_of.at(m.index)], m, decode);
                });
                // A stream that could not go on past a damaged member: the members after it
                // are tried again on a fresh pass.
                for (std::size_t i : indices)
                    if (!visited.contains(i)) --groups_[group_of.at(i)].next;
                if (visited.empty()) break;
            }
        } catch (const Failure& f) {
            say(shown_archive, f.what(), f.status());
        } catch (const std::bad_alloc&) {
            say(shown_archive, "needs more memory than allowed", pkunzip::kUnsupported);
        }
        // Members of a name already written are not tried: they would meet that file.
        for (const SameName& s : groups_) {
            if (s.placed_from.empty()) continue;
            for (std::size_t i = s.next; i < s.tries.size(); ++i)
                say(s.shown,
                    "exists (extracted from " + pkunzip::printable(s.placed_from) + "), " +
                        pkunzip::printable(members_[s.tries[i]].name) + " skipped",
                    pkunzip::kSkipped);
        }
    }

  private:
    // Groups the matching members by file name; says which specs match nothing (when the
    // whole member list could be read) and that an archive has no files.
    void choose(bool whole_list) {
        std::vector<bool> used(opt_.specs.size(), false);
        std::map<std::string, std::size_t> by_name;
        for (const Member& m : members_) {
            if (!m.is_file) continue;
            const std::string fname = m.file_name();
            bool match = opt_.specs.empty();
            for (std::size_t i = 0; i < opt_.specs.size(); ++i) {
                if (pkunzip::spec_matches(opt_.specs[i], text::ascii_upper(fname))) {
                    match = true;
                    used[i] = true;
                }
            }
            if (!match) continue;
            const std::string key = text::ascii_upper(fname);
            auto [it, fresh] = by_name.emplace(key, groups_.size());
            if (fresh) groups_.push_back(SameName{key, {}, 0, false, {}});
            SameName& s = groups_[it->second];
            // The root ones first, each group in archive order.
            if (m.at_root()) {
                auto pos = s.tries.begin();
                while (pos != s.tries.end() && members_[*pos].at_root()) ++pos;
                s.tries.insert(pos, m.index);
            } else {
                s.tries.push_back(m.index);
            }
        }
        for (std::size_t i = 0; i < opt_.specs.size() && whole_list; ++i)
            if (!used[i]) say(opt_.specs[i], "no such file in the archive", pkunzip::kNoMatch);
        if (opt_.specs.empty() && groups_.empty() && whole_list)
            say(text::ascii_upper(opt_.archive), "no files in the archive", pkunzip::kNoMatch);
    }

    void member(SameName& s, const Member& m, const xtract::Decode& decode) {
        try {
            if (!pkunzip::usable_name(s.shown))
                throw Failure(pkunzip::kDamagedMember, "unusable file name");
            if (m.encrypted) throw Failure(pkunzip::kUnsupported, "encrypted");
            if (opt_.test)
                test(s, m, decode);
            else if (opt_.console)
                to_console(s, decode);
            else
                extract(s, m, decode);
        } catch (const Failure& f) {
            say(s.shown, f.what(), f.status());
        } catch (const zipcore::Error& e) {
            say(s.shown, e.what(), pkunzip::status_for(e.code()));
        }
    }

    void test(SameName& s, const Member&, const xtract::Decode& decode) {
        zipcore::NullSink null;
        decode(null);
        s.done = true;
        report_.out(" Testing: " + pkunzip::printable(s.shown) + "  OK\r\n");
    }

    void to_console(SameName& s, const xtract::Decode& decode) {
        s.done = true;  // once, whatever the decoding finds
        pkunzip::ReportSink out(report_);
        decode(out);
    }

    void extract(SameName& s, const Member& m, const xtract::Decode& decode) {
        const std::string target = pkunzip::target_for(s.shown);
        struct stat st;
        if (::lstat(target.c_str(), &st) == 0) {
            s.done = true;
            if (S_ISDIR(st.st_mode))
                throw Failure(pkunzip::kWriteError, "a folder of that name is in the way");
            throw Failure(pkunzip::kSkipped, "exists, skipped");
        }
        pkunzip::TempFile file;
        if (m.size_known) file.reserve(m.size);
        decode(file);
        file.stamp(m.dos_date, m.dos_time);
        file.close();
        if (const int err = file.place(target, false); err == EEXIST) {
            s.done = true;
            throw Failure(pkunzip::kSkipped, "exists, skipped");
        } else if (err != 0) {
            s.done = true;
            zipcore::fail(zipcore::Errc::place_failed, err);
        }
        s.done = true;
        s.placed_from = m.name;
        report_.out(" Extracting: " + pkunzip::printable(s.shown) + "\r\n");
    }

    void say(const std::string& name, const std::string& reason, int status) {
        report_.say(name, reason);
        report_.note(static_cast<Status>(status));
    }

    const Options& opt_;
    Report& report_;
    std::vector<Member> members_;
    std::vector<SameName> groups_;
};

}  // namespace

int main(int argc, char** argv) {
    const pkunzip::SignalCleanup cleanup;
    int status = 0;
    const std::optional<Options> opt = parse(argc, argv, status);
    if (!opt) return status;
    Report report;
    Job(*opt, report).run();
    report.flush();
    return report.status();
}
