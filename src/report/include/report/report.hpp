// SPDX-License-Identifier: MIT
// What a run did, archive by archive, for the people and scripts that keep a collection: the
// --report file (one tab-separated line per archive), the progress count without a display,
// and the summary line at the end. KELPOT.ERR and the screens are the DOS program's own and
// stay as they are. Also what the list stage built, which the counts and the extraction read.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "posix/fd.hpp"

namespace kelpot {

// The --report file, opened once for every run of the process that opens it and of the
// processes it starts: a descriptor of its own, closed when this goes, or standard output,
// which it never closes.
class ReportFile {
  public:
    int fd() const { return fd_; }

  private:
    friend std::string open_report(const std::string& path, ReportFile& file);
    posix::UniqueFd owned_;
    int fd_ = -1;
};

// Opens the report at `path` ("-": standard output) into `file` and writes its header line.
// Returns a complaint, empty when it is open.
std::string open_report(const std::string& path, ReportFile& file);
// The current run writes its lines into `file` (which outlives the run); report_open(): it has
// one to write them into.
void use_report(const ReportFile& file);
bool report_open();

// The folder the current run reports its archives under (the FOLDER as given; "." unless set).
void set_run_folder(std::string folder);
const std::string& run_folder();

// A report field: a tab, a line end, a backslash, any other control character and every
// byte that is not part of a UTF-8 character is written as an escape (\t, \n, \r, \\, \xHH),
// so that no name can break a line or a column.
std::string escape_field(std::string_view bytes);

// Why an extraction left no FILE_ID.DIZ, from the extractor's exit status and first message:
// "no FILE_ID.DIZ", "CRC error", "encrypted", "not a ZIP", "truncated", "cannot be read:
// REASON", or the extractor's own words. `archive` is the archive's host name, `ext` its
// format's extension (the other formats' extractors say which format a file is not).
std::string extraction_reason(int exit_status, std::string_view output, const std::string& archive,
                              std::string_view ext = "ZIP");

// One line of the report (nothing when there is none): the archive's host and DOS names, the
// description's name, what became of it, why, and its size.
void report_line(const std::string& archive, const std::string& dos_archive,
                 const std::string& written, const std::string& result, const std::string& reason,
                 const std::string& bytes);

// One archive from its extraction to its rename: made when the pass starts, told when the
// extractor has run, and, when the pass ends (not when it is abandoned), the archive's line
// goes into the report and the counts and progress move on.
class ArchivePass {
  public:
    // `ext`: the archive's extension, ZIP unless every format is listed.
    explicit ArchivePass(const std::string& base, const std::string& ext = "ZIP");
    ~ArchivePass();
    ArchivePass(const ArchivePass&) = delete;
    ArchivePass& operator=(const ArchivePass&) = delete;
    // The extractor has run: its result is kept for this archive.
    void extracted();
    // Not extracted at all, for this reason (another archive has its NAME.DIZ).
    void skipped(std::string reason);
    // Its description is its `member` (DESC.SDI), stored for want of a FILE_ID.DIZ.
    void described_by(std::string member);
    // What the pass found besides the extractor's result: nothing stored (the old description,
    // if any, stays), or the placeholder stored, each for this reason.
    void failed(std::string reason) { failed_ = std::move(reason); }
    void placeholder(std::string reason) { placeholder_ = std::move(reason); }

  private:
    std::string failed_, placeholder_;
    std::string base_;
    std::string ext_;
    std::string skipped_;
    std::string described_by_;
    int missing_before_;
    int exceptions_;
    int exit_status_ = -1;
    std::string output_;
};

// What the list stage built in the current run: whether it built the name list, how many
// names it put in it, and, with every format, of each base name in the listing the archive
// (its name list line) whose description NAME.DIZ is, including archives --update leaves out
// of the list.
struct NameListState {
    bool built = false;
    int names = 0;
    std::map<std::string, std::string> description_owners;
};
// The current run's; made with its defaults on first use.
NameListState& name_list_state();

// The extraction stage is about to start / has been reached.
void note_extraction_started();

// The line for standard error once the run's screen is given back ("kelpot: games: 500
// archives, 498 descriptions, 2 placeholders (KELPOT.ERR)"); empty when the run never got
// to its list. The progress count, when one is shown, is taken away first.
std::string run_summary(int status);
void end_progress();

}  // namespace kelpot

namespace kelpot {

// --update: whether the archive (by its DOS base name and extension, in the current folder)
// has a NAME.DIZ that is not older than it. A description's age is the later of its modification
// and its change time: the extractor gives FILE_ID.DIZ the date stored in the archive, and the
// rename that makes it NAME.DIZ is what the change time records.
bool description_up_to_date(const std::string& base, const std::string& ext = "ZIP");

// --update: KELPOT.ERR loses the lines of the archives listed again (their new lines come
// with their passes); the lines of the archives left as they are stay. The log goes when no
// line is left. Written to a new file and renamed into place.
void keep_log_lines_of_unlisted(const std::string& name_list);

// --dry-run in the current folder: for each archive the list would hold, the description it
// would store (NAME.DIZ new or replaced) or the placeholder and why, on standard output (and
// in the report); the archives are only read, nothing in the folder changes. Returns the exit
// status the run would have had.
int dry_run_here();

}  // namespace kelpot
