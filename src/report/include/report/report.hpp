// What a run did, archive by archive, for the people and scripts that keep a collection: the
// --report file (one tab-separated line per archive), the progress count without a display,
// and the summary line at the end. KELPOT.ERR and the screens are the DOS program's own and
// stay as they are.
#pragma once

#include <string>
#include <string_view>

namespace kelpot {

// Opens the report for every run of this process and the runs it starts ("-": standard
// output) and writes its header line. Returns a complaint, empty when it is open.
std::string open_report(const std::string& path);
bool report_open();

// The folder this process's run reports its archives under (the FOLDER as given).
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

  private:
    std::string base_;
    std::string ext_;
    std::string skipped_;
    std::string described_by_;
    int missing_before_;
    int exceptions_;
    int exit_status_ = -1;
    std::string output_;
};

// The extraction stage is about to start / has been reached.
void note_extraction_started();

// The line for standard error once the run's screen is given back ("kelpot: games: 500
// archives, 498 descriptions, 2 placeholders (KELPOT.ERR)"); empty when the run never got
// to its list. The progress count, when one is shown, is taken away first.
std::string run_summary(int status);
void end_progress();

}  // namespace kelpot
