// SPDX-License-Identifier: MIT
// What a run did, archive by archive: the --report lines, the progress count without a
// display and the summary (their state in the run is ReportState below); and the run's name
// list state, which the list stage fills and the counts and the extraction read.
#include "report/report.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>

#include "control/runner.hpp"
#include "dos/names.hpp"
#include "host/command.hpp"
#include "machine/machine.hpp"
#include "options/options.hpp"
#include "posix/fd.hpp"
#include "posix/io.hpp"
#include "run/run.hpp"
#include "text/utf8.hpp"

namespace kelpot {

namespace {

// Each finished pass raises done by one and then exactly one of descriptions, placeholders or
// failed, unless building its line throws. A skipped archive counts under failed. The listed count
// is filled in only by run_summary().
struct Counts {
    int listed = 0;
    int done = 0;
    int descriptions = 0;
    int placeholders = 0;
    int failed = 0;
    bool extraction_started = false;
};

}  // namespace

// The report's state in the current run: where its lines go (the process's report file, not
// owned; -1: nowhere), the folder they name, the counts of the archives so far, whether the
// progress count is shown (decided at the first archive) and whether it is on the screen.
struct ReportState {
    int fd = -1;
    std::string folder = ".";
    Counts counts;
    std::optional<bool> progress;
    bool progress_shown = false;
};

namespace {

// Needs a current run, because run() throws when none has been built; code that may be reached
// without one tests run_built() first.
ReportState& report() { return made(run().report); }

// A negative descriptor drops the line, so callers need not ask whether a report is open.
void write_to(int fd, const std::string& line) {
    if (fd < 0) return;
    posix::note_standard_write(posix::write_all(fd, line));
}

void write_report(const std::string& line) { write_to(report().fd, line); }

// Without a display and with standard error a terminal, the count of archives done.
bool progress_wanted() {
    std::optional<bool>& progress = report().progress;
    // Worked out once per run and then kept. machine_installed() stands before machine() so that
    // the machine is asked for only when there is one.
    if (!progress)
        progress = options().extended && !options().quiet && machine_installed() &&
                   machine().frontend().headless() && ::isatty(STDERR_FILENO) == 1;
    return *progress;
}

void show_progress() {
    if (!progress_wanted()) return;
    // The carriage return without a line end makes each count overwrite the one before it. The
    // done count only grows, so a shorter number never leaves old digits behind.
    const std::string line = "\rkelpot: " + std::to_string(report().counts.done) + " of " +
                             std::to_string(name_list_state().names) + " archives";
    (void)posix::write_all(STDERR_FILENO, line);
    report().progress_shown = true;
}

// The size stays -1 for a folder and when stat() fails.
struct Found {
    std::string host_name;
    bool is_dir = false;
    long long size = -1;
};

// Looks in the current folder and treats a hidden entry as absent.
std::optional<Found> find(const std::string& dos_name) {
    const auto e = dos::DirView::lookup(".", dos_name, folder_search());
    if (!e || e->hidden) return std::nullopt;
    Found f{e->host_name, e->is_dir, -1};
    struct stat st {};
    if (!f.is_dir && ::stat(e->host_name.c_str(), &st) == 0) f.size = st.st_size;
    return f;
}

bool work_file_stands() {
    struct stat st {};
    // lstat() does not follow links, so a dangling symbolic link still counts as standing; a
    // folder of that name does not.
    return ::lstat("FILE_ID.DIZ", &st) == 0 && !S_ISDIR(st.st_mode);
}

// The first message of the extractor's output, without its "NAME: " and its line end.
std::string first_message(std::string_view output) {
    // Without a line end the whole output is the line. Only the part up to the first ": " is cut,
    // so "NAME: cannot open zipfile: Permission denied" keeps its second colon, which
    // extraction_reason() splits on for exit status 9.
    const std::size_t end = output.find_first_of("\r\n");
    std::string_view line = output.substr(0, end);
    const std::size_t colon = line.find(": ");
    if (colon != std::string_view::npos) line.remove_prefix(colon + 2);
    return std::string(line);
}

bool contains(std::string_view text, std::string_view what) {
    return text.find(what) != std::string_view::npos;
}

// Whether the file begins as a ZIP archive does (a local header first).
bool starts_as_zip(const std::string& archive) {
    char head[4] = {};
    // O_NONBLOCK keeps the open from waiting for a writer when the name belongs to a FIFO.
    const posix::UniqueFd fd(::open(archive.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return false;
    const posix::Transfer t = posix::read_all(fd.get(), head, sizeof head);
    // A file of fewer than four bytes, or one that cannot be read that far, does not count as a
    // ZIP.
    return t.done == 4 && std::memcmp(head, "PK\x03\x04", 4) == 0;
}

}  // namespace

std::string open_report(const std::string& path, ReportFile& file) {
    if (path == "-") {
        // A report file this object opened earlier is closed here, while standard output is only
        // noted in fd_ and never owned.
        file.owned_.reset();
        file.fd_ = STDOUT_FILENO;
    } else {
        // Never through a symbolic link: the report is written where it is named.
        file.owned_.reset(
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
        file.fd_ = file.owned_.get();
        if (file.fd_ < 0) return "kelpot: " + path + ": " + std::strerror(errno);
    }
    // The seven columns must stay in the order in which report_line() joins its fields.
    write_to(file.fd_, "folder\tarchive\t8.3 name\tNAME.DIZ written\tresult\treason\tbytes\n");
    return {};
}

void use_report(const ReportFile& file) { report().fd = file.fd(); }
bool report_open() { return report().fd >= 0; }

void set_run_folder(std::string folder) { report().folder = std::move(folder); }
// The reference points into the run's own state, so it is good only while that run lives, and its
// text changes with the next set_run_folder().
const std::string& run_folder() { return report().folder; }

std::string escape_field(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    auto hex = [&](unsigned char c) {
        // The high four bits give the first digit and the low four the second: byte 0x1B becomes
        // \x1B.
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    };
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        // Doubling the backslash keeps the escapes unambiguous: a name holding a real tab gives
        // \t, while one holding a backslash and a "t" gives \\t.
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            hex(c);
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // A valid character is copied whole and i moves past all its bytes, so the continue
            // must skip the ++i below. Otherwise just this one byte is escaped and decoding starts
            // afresh at the next, which keeps the valid characters after a stray byte readable.
            const text::Utf8Char ch = text::decode_utf8(bytes.substr(i));
            if (ch.status == text::Utf8Status::ok) {
                out.append(bytes.substr(i, ch.length));
                i += ch.length;
                continue;
            }
            hex(c);
        }
        ++i;
    }
    return out;
}

std::string extraction_reason(int exit_status, std::string_view output, const std::string& archive,
                              std::string_view ext) {
    const std::string message = first_message(output);
    switch (exit_status) {
        // Status 0 gets the same words as 11, since an extractor can end well and still leave no
        // description.
        case 0:
        case 11:
            return "no FILE_ID.DIZ";
        case 2:
            if (contains(message, "CRC error")) return "CRC error";
            if (contains(message, "truncated") || contains(message, "past the end") ||
                contains(message, "shorter than"))
                return "truncated";
            return message.empty() ? "damaged" : message;
        case 3:
            // The other formats' extractors name what they found: "not an ARJ archive",
            // "data runs past the end of the archive", libarchive's own words.
            if (ext != "ZIP") {
                if (contains(message, "truncated") || contains(message, "past the end"))
                    return "truncated";
                return message.empty() ? "damaged archive" : message;
            }
            // A file that begins as a ZIP but has no end record lost its end.
            if (contains(message, "truncated") || starts_as_zip(archive)) return "truncated";
            return "not a ZIP";
        case 4:
            if (contains(message, "encrypted")) return "encrypted";
            return message.empty() ? "not supported" : message;
        case 9: {
            // "cannot open zipfile: Permission denied", "read error: Input/output error"
            const std::size_t colon = message.rfind(": ");
            return colon == std::string::npos ? "cannot be read"
                                              : "cannot be read: " + message.substr(colon + 2);
        }
        // Also takes the -1 of a pass whose extracted() was never called; its output is empty,
        // which gives "no FILE_ID.DIZ".
        default:
            return message.empty() ? "no FILE_ID.DIZ" : message;
    }
}

void report_line(const std::string& archive, const std::string& dos_archive,
                 const std::string& written, const std::string& result, const std::string& reason,
                 const std::string& bytes) {
    // The result and the bytes go in unescaped, so callers must pass plain words and digits there.
    // The line goes out in one write_to() call.
    write_report(escape_field(report().folder) + "\t" + escape_field(archive) + "\t" +
                 escape_field(dos_archive) + "\t" + escape_field(written) + "\t" + result + "\t" +
                 escape_field(reason) + "\t" + bytes + "\n");
}

// Records where things stand before the archive is worked on, for the destructor to compare with:
// the count of missing descriptions and the number of exceptions in flight. Clearing the program
// result keeps the previous archive's outcome from being taken for this one's.
ArchivePass::ArchivePass(const std::string& base, const std::string& ext)
    : base_(base),
      ext_(ext),
      missing_before_(missing_descriptions()),
      exceptions_(std::uncaught_exceptions()) {
    clear_program_result();
}

void ArchivePass::extracted() {
    exit_status_ = last_program_result().exit_status;
    output_ = last_program_result().output;
}

void ArchivePass::skipped(std::string reason) { skipped_ = std::move(reason); }

void ArchivePass::described_by(std::string member) { described_by_ = std::move(member); }

// Judges the pass by what now lies in the folder, so it must run after the rename. The first match
// wins: a skip, a failure that was told, a work file left standing, a stored description or
// placeholder, and last nothing stored.
ArchivePass::~ArchivePass() {
    // A pass abandoned by the end of the run (Esc, a fatal error) has no line.
    if (std::uncaught_exceptions() > exceptions_) return;
    // A destructor is noexcept by default, so an exception leaving it would terminate the program.
    try {
        Counts& counts = report().counts;
        ++counts.done;
        const std::string dos_archive = base_ + "." + ext_;
        const std::string dos_description = base_ + ".DIZ";
        const auto archive = find(dos_archive);
        const std::string archive_name = archive ? archive->host_name : dos_archive;
        const auto description = find(dos_description);
        // A placeholder is either told through placeholder() or noticed because the count of
        // missing descriptions rose during this pass.
        const bool placeholder = !placeholder_.empty() || missing_descriptions() > missing_before_;
        // A FILE_ID.DIZ still standing means the rename did not happen, except for an archive
        // whose base name is FILE_ID: its description is meant to have that very name.
        const bool renamed = dos_description == "FILE_ID.DIZ" || !work_file_stands();
        std::string result, reason, written, bytes;
        if (!skipped_.empty()) {
            result = "skipped";
            reason = skipped_;
            ++counts.failed;
        } else if (!failed_.empty()) {
            result = "failed";
            reason = failed_;
            ++counts.failed;
        } else if (!renamed) {
            result = "failed";
            if (description && description->is_dir)
                reason =
                    "rename failed: a folder named " + description->host_name + " is in the way";
            else if (description)
                reason = "rename failed: " + description->host_name + " could not be replaced";
            else
                reason = "rename failed";
            ++counts.failed;
        } else if (description && !description->is_dir) {
            written = description->host_name;
            bytes = std::to_string(description->size);
            if (placeholder) {
                result = "placeholder";
                // The reason given with placeholder() goes before one derived from the extractor's
                // exit status and output.
                reason = !placeholder_.empty()
                             ? placeholder_
                             : extraction_reason(exit_status_, output_, archive_name, ext_);
                ++counts.placeholders;
            } else {
                result = "description";
                if (!described_by_.empty()) reason = "description from " + described_by_;
                ++counts.descriptions;
            }
        } else {
            // Reached when no work file is left over and NAME.DIZ is either absent or a folder.
            result = "failed";
            reason = "no description stored";
            ++counts.failed;
        }
        report_line(archive_name, dos_archive, written, result, reason, bytes);
        show_progress();
    } catch (...) {
        // The report never stops the run.
    }
}

NameListState& name_list_state() { return made(run().name_list); }

void note_extraction_started() { report().counts.extraction_started = true; }

void end_progress() {
    // run_built() comes first because report() would throw without a run.
    if (!run_built() || !report().progress_shown) return;
    // Clearing the flag makes a second call write nothing. The blanks then cover the count, and
    // the last carriage return leaves the cursor at the start of the line.
    report().progress_shown = false;
    (void)posix::write_all(STDERR_FILENO, "\r" + std::string(60, ' ') + "\r");
}

std::string run_summary(int status) {
    // Done before the early return, so the count is wiped even when there is no summary to print.
    end_progress();
    if (!run_built() || !name_list_state().built) return {};
    Counts& counts = report().counts;
    counts.listed = name_list_state().names;
    const std::string head = "kelpot: " + report().folder + ": ";
    const std::string of = std::to_string(counts.done) + " of " + std::to_string(counts.listed);
    // A run cut short is told by how far it got, for example "cancelled after 12 of 500", instead
    // of by its results.
    if (status == kExitCancelled || status == kExitInterrupted)
        return head + "cancelled after " + of;
    if (status == kExitFatal) return head + "stopped by an error after " + of;
    // Tells a run that ended after the list stage from one that extracted and finished no archive.
    if (!counts.extraction_started)
        return head + std::to_string(counts.listed) + " archives listed, none extracted";
    std::string line = head + std::to_string(counts.done) + " archives, " +
                       std::to_string(counts.descriptions) + " descriptions, " +
                       std::to_string(counts.placeholders) + " placeholders";
    if (counts.failed > 0) line += ", " + std::to_string(counts.failed) + " failed";
    // Points to the log as soon as one archive got a placeholder or failed; skipped archives are
    // among the failed.
    if (counts.placeholders + counts.failed > 0) line += " (KELPOT.ERR)";
    return line;
}

}  // namespace kelpot
