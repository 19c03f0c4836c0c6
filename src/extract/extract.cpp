// SPDX-License-Identifier: MIT
// The extraction stage: for each archive of the name list, its FILE_ID.DIZ extracted, checked,
// shown and renamed to NAME.DIZ, or a placeholder and a line in KELPOT.ERR; then the closing
// report. Its own state in the run (the archive's extension, whether the pass logged it) is
// ExtractState below.
#include "extract/extract.hpp"

#include <signal.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "control/runner.hpp"
#include "dos/folder_index.hpp"
#include "dos/names.hpp"
#include "error/error.hpp"
#include "formats/formats.hpp"
#include "host/channels.hpp"
#include "host/command.hpp"
#include "host/command_state.hpp"
#include "options/options.hpp"
#include "posix/fd.hpp"
#include "posix/file.hpp"
#include "report/report.hpp"
#include "run/run.hpp"
#include "screen/console.hpp"
#include "text/ascii.hpp"

namespace kelpot {

// The extraction's state in the current run: the current archive's extension in capitals
// (ZIP, or with --all-formats that of the name list's line; the placeholder's log line names
// it), and whether the pass's archive has its line in KELPOT.ERR (by the pass or by the
// missing-description action), so that a pass logs it once.
struct ExtractState {
    std::string archive_ext = "ZIP";
    bool pass_logged = false;
};

namespace {

ExtractState& extraction() { return made(run().extraction); }

// The extracted description's own name, which the archive FILE_ID.ZIP's description keeps.
constexpr std::string_view kWorkName = "FILE_ID.DIZ";

// The largest description stored. No real description comes near it (they are a few
// kilobytes: ten lines of 45 characters by the BBS convention); one past it is a bomb or
// not a description at all, and is never written in full.
constexpr std::uint64_t kDescriptionLimit = 64 * 1024;

// Why an archive's line goes into the log.
enum class LogReason {
    missing,    // no FILE_ID.DIZ (or a rename that failed)
    too_large,  // one past the description limit
    foreign,    // a FILE_ID.DIZ another program made stood in the way
};

// The log line of the current pass's archive, in its own format's terms: "GAME.ARJ
// -FILE_ID.DIZ not extracted from this ARJ! ...".
std::string log_line(const std::string& base, LogReason why) {
    const ListedArchive a{base, extraction().archive_ext};
    const std::string name = a.base + "." + a.ext;
    switch (why) {
        case LogReason::too_large:
            return name + " -FILE_ID.DIZ too large!  Over 64 KB, not stored.";
        case LogReason::foreign:
            return name + " -FILE_ID.DIZ not extracted from this " + a.ext +
                   "!  Another program made it; not stored.";
        case LogReason::missing:
            break;
    }
    return missing_log_line(a);
}

void append_line(const std::string& line) {
    open_file("KELPOT.ERR", 4, FileMode::Append);
    write_line(4, line);
    close_files({4});
    extraction().pass_logged = true;
    note_log_line_written();
}

void append_log_line(const std::string& base, LogReason why = LogReason::missing) {
    append_line(log_line(base, why));
}

// The placeholder FILE_ID.DIZ, left open on channel 3 for the loop to close, and its log line.
void write_placeholder(std::string_view screen_text, LogReason why) {
    const std::string& base = current_base_name();
    put_text(screen_text);
    set_colours(12);
    put_line(base + ".diz");
    open_file("FILE_ID.DIZ", 3, FileMode::Output);
    write_line(3, base + " -Contains NO FILE_ID.DIZ");
    append_log_line(base, why);
}

// Which file FILE_ID.DIZ is: the pass stores only the one its own extraction (or its
// placeholder) made.
// The file and its last change: one written over in place is not the same any more.
struct FileIdentity {
    dev_t dev = 0;
    ino_t ino = 0;
    std::uint64_t size = 0;
    timespec mtime{}, ctime{};
    bool same_file(const FileIdentity& o) const {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
               ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

// FILE_ID.DIZ as it stands in capitals, when it is a file (a link counts as the link itself).
std::optional<FileIdentity> work_file_identity() {
    struct stat st {};
    if (::lstat("FILE_ID.DIZ", &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino, static_cast<std::uint64_t>(st.st_size), st.st_mtim,
                        st.st_ctim};
}

// How FILE_ID.DIZ comes into the folder while the extractor runs. The bundled extractor
// writes a hidden file and renames it into place when it is complete; one created or
// written under the name itself meanwhile was made by another program. One watch for the
// whole stage: placing a watch on a folder costs the kernel a pass over its entries.
class PlacementWatch {
  public:
    PlacementWatch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ && ::inotify_add_watch(fd_.get(), ".", IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE) < 0)
            fd_.reset();
    }

    // From now on: what happened before is forgotten.
    void begin() { (void)written_in_place(); }

    // Whether FILE_ID.DIZ was created or written under its own name since begin(); nothing
    // when that cannot be told.
    std::optional<bool> written_in_place() {
        if (!fd_) return std::nullopt;
        bool in_place = false, lost = false;
        alignas(inotify_event) char buf[16384];
        for (;;) {
            const ssize_t n = ::read(fd_.get(), buf, sizeof buf);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
                if (ev->mask & IN_Q_OVERFLOW) lost = true;
                if (ev->len > 0 && std::strcmp(ev->name, "FILE_ID.DIZ") == 0) in_place = true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
            }
        }
        if (lost) return std::nullopt;
        return in_place;
    }

  private:
    posix::UniqueFd fd_;
};

bool same_work_file(const std::optional<FileIdentity>& made) {
    const auto now = work_file_identity();
    return made && now && now->same_file(*made);
}

// What an archive's extraction left.
enum class Extracted {
    description,   // FILE_ID.DIZ, written by the extractor, which reported success
    nothing,       // no FILE_ID.DIZ: the archive has none, or it could not be read
    too_large,     // the extractor went past the description limit
    write_failed,  // the extractor could not write it (a full disk, a write error)
    foreign,       // a FILE_ID.DIZ stands that the extractor did not write
    stopped,       // the run is being cancelled: the extractor was stopped
};

// The extractor's word on what it did, with what stands in the folder afterwards. Status 0:
// every member asked for was extracted. Status 1: a member was skipped for a file of its
// name, which is either one it extracted itself (an archive with two FILE_ID.DIZ) or one
// another program put there: only a file renamed into place is the extractor's then.
Extracted judge_extraction(std::optional<FileIdentity>& made, PlacementWatch& watch) {
    const std::optional<int> status = command_state().program_status;
    const auto file = work_file_identity();
    if (command_state().program_stopped) {
        made = file;  // whatever it got written is the cancelled pass's to take away
        return Extracted::stopped;
    }
    const bool exited = status && WIFEXITED(*status);
    const bool signalled = status && WIFSIGNALED(*status);
    if ((signalled && WTERMSIG(*status) == SIGXFSZ) || (file && file->size > kDescriptionLimit)) {
        made = file;
        return Extracted::too_large;
    }
    if (!file) {
        // PKUNZIP's (and Info-ZIP's) status for a file it could not write: the disk is full,
        // or the folder refuses writes. A folder named FILE_ID.DIZ is the existence test's.
        struct stat st {};
        const bool folder_in_way = ::lstat("FILE_ID.DIZ", &st) == 0 && S_ISDIR(st.st_mode);
        if (exited && WEXITSTATUS(*status) == 50 && !folder_in_way) return Extracted::write_failed;
        return Extracted::nothing;
    }
    const int code = exited ? WEXITSTATUS(*status) : -1;
    if (code != 0 && !(code == 1 && !watch.written_in_place().value_or(false)))
        return Extracted::foreign;
    made = file;
    return Extracted::description;
}

// While it lives, the extractor the commands start is stopped by a cancellation (it reads
// no keys) and may write files of up to `file_limit` bytes (0: any).
struct ExtractorSettings {
    explicit ExtractorSettings(std::uint64_t file_limit) {
        command_state().program_file_limit = file_limit;
        command_state().program_cancellable = true;
        command_state().program_status.reset();
        command_state().program_stopped = false;
    }
    ~ExtractorSettings() {
        command_state().program_file_limit = 0;
        command_state().program_cancellable = false;
    }
    ExtractorSettings(const ExtractorSettings&) = delete;
    ExtractorSettings& operator=(const ExtractorSettings&) = delete;
};

// The extract command, its program limited to one byte past the description limit.
void run_extractor(const std::string& command) {
    const ExtractorSettings settings(kDescriptionLimit + 1);
    run_command(command);
}

// Stores the new description under its name in capitals, in one step that replaces the old
// one, where a file of the name stands in another form: the old description itself, or a
// user's file in other letters (a.diz beside A.ZIP), which is left as it is. 0, or errno.
int store_over(const std::string& target, bool replace_old) {
    if (replace_old) return ::rename("FILE_ID.DIZ", target.c_str()) == 0 ? 0 : errno;
    return posix::rename_noreplace("FILE_ID.DIZ", target.c_str());
}

// With ANSI.SYS: the archive's ANSI description, stored as NAME.ANS and shown instead.
constexpr std::string_view kAnsiWorkName = "FILE_ID.ANS";

// Whether FILE_ID.DIZ (or FILE_ID.ANS) stands in the folder under the name the extractor,
// the placeholder and a failed rename leave it: in capitals, the DOS name of a new file.
bool work_file_stands(std::string_view name = kWorkName) {
    struct stat st {};
    return ::lstat(std::string(name).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// The DOS names holding '~' of the files (not folders) that stand in the folder when the
// stage starts: an earlier run's description of an archive with a long name may be one, as an
// alias of a long host name. From the folder index (without a view of the whole folder, which
// would cost a hundred bytes a name at once), else one read of the folder, so that the passes
// need not read it once per archive to tell aliases; every other name is looked up as it
// stands then.
std::set<std::string> aliased_files_at_start(dos::FolderIndex& index) {
    std::set<std::string> names;
    bool answered = false;
    for (const auto& [short_name, host] : index.names_with_tilde(&answered)) {
        struct stat st {};
        if (::stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) names.insert(short_name);
    }
    if (answered) return names;
    const dos::DirView view = dos::DirView::read(".");
    for (const dos::DirEntry& e : view.entries())
        if (!e.hidden && !e.is_dir && e.short_name.find('~') != std::string::npos)
            names.insert(e.short_name);
    return names;
}

// Whether a file (not a folder) stands under this DOS name, as far as the stage can tell.
bool file_stands(const std::set<std::string>& aliased, const std::string& dos_name) {
    const std::string name = text::ascii_upper(dos_name);
    if (name.find('~') != std::string::npos) return aliased.contains(name);
    const auto e = dos::DirView::lookup(".", name, folder_search());
    return e && !e->is_dir && !e->hidden;
}

// Whether a file (not a folder) stands under this name in capitals, as an extractor writes it.
bool written_file_stands(const char* name) {
    struct stat st {};
    return ::lstat(name, &st) == 0 && !S_ISDIR(st.st_mode);
}

// Of archives with one base name (GAME.ZIP and GAME.ARJ), the one whose description NAME.DIZ
// is: the ZIP, else the first in the listing. Only a run of every format can have two. The
// list stage noted them from the whole listing; without it, the name list is read here in
// one go, before the loop reads it line by line.
std::map<std::string, std::string> description_owners() {
    std::map<std::string, std::string> owner;  // base name in capitals -> name list line
    if (!all_formats()) return owner;
    if (name_list_state().built) return name_list_state().description_owners;
    std::ifstream in("TARNEL2.SEQ", std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        note_description_owner(owner, line);
    }
    return owner;
}

}  // namespace

namespace {

// With --fallback=DESC.SDI, after an extraction that left no FILE_ID.DIZ: the archive's
// DESC.SDI, extracted the same way and under the same size limit, takes the work file's name.
// Never a DESC.SDI that stood in the folder before (it is not this archive's), and none is
// left behind. A description from it sets `made` to the file it now is.
Extracted fall_back(const ListedArchive& archive, std::optional<FileIdentity>& made) {
    const std::string member = *options().fallback;
    const TestResult found = test([] { return work_file_stands(); });
    if (!found.completed || found.value) return Extracted::nothing;
    const TestResult standing = test([&] { return written_file_stands(member.c_str()); });
    if (!standing.completed || standing.value) return Extracted::nothing;
    bool too_large = false;
    statement([&] {
        run_extractor(extract_command_for(archive, member));
        const std::optional<int> status = command_state().program_status;
        struct stat st {};
        const bool over = ::lstat(member.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) &&
                          static_cast<std::uint64_t>(st.st_size) > kDescriptionLimit;
        too_large = over || (status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGXFSZ);
    });
    const TestResult got = test([&] { return written_file_stands(member.c_str()); });
    if (too_large || command_state().program_stopped) {
        if (got.completed && got.value) statement([&] { run_command("DEL " + member); });
        return too_large ? Extracted::too_large : Extracted::stopped;
    }
    if (!got.completed || !got.value) return Extracted::nothing;
    statement([&] { run_command("REN " + member + " FILE_ID.DIZ"); });
    const TestResult renamed = test([] { return work_file_stands(); });
    if (renamed.completed && renamed.value) {
        statement([&] { put_line("FILE_ID.DIZ not found, description from " + member); });
        made = work_file_identity();
        return Extracted::description;
    }
    statement([&] { run_command("DEL " + member); });
    return Extracted::nothing;
}

}  // namespace

void extract_descriptions() {
    // Only the program's own log: a wildcard would delete every .ERR file of the folder.
    // --update keeps the lines of the archives it leaves as they are.
    if (options().update)
        statement([] { keep_log_lines_of_unlisted("TARNEL2.SEQ"); });
    else
        statement([] { run_command("del KELPOT.ERR"); });
    // Descriptions are not deleted wholesale: each listed archive's old NAME.DIZ goes in its
    // own pass, and a .DIZ of anything else (GAME.DIZ beside GAME.ARJ) is never touched.
    // The folder's names are followed from here on, so that proving a name absent (the new
    // name of each rename, a missing FILE_ID.DIZ) costs the same in a folder of any size.
    dos::FolderIndex index(".");
    const UseFolderIndex use_index(index);
    std::set<std::string> aliased;
    statement([&] { aliased = aliased_files_at_start(index); });
    // A FILE_ID.DIZ left by an earlier run would be taken for the first archive's
    // description. Its twins in other letters (file_id.diz beside FILE_ID.DIZ) take the DOS
    // name in turn once the one before is gone, and each would stop every extraction: each is
    // removed the same way, until none stands or one will not go.
    std::string removed;
    for (;;) {
        std::string host;
        const TestResult earlier = test([&] {
            const auto e = dos::DirView::lookup(".", std::string(kWorkName), folder_search());
            if (!e || e->is_dir || e->hidden) return false;
            host = e->host_name;
            return true;
        });
        if (!earlier.completed || !earlier.value || host == removed) break;
        removed = host;
        statement([] { run_command("del FILE_ID.DIZ"); });
    }
    statement([] { set_screen_mode(ScreenMode::Text); });
    statement([] { clear_screen(); });
    statement([] { set_colours(10, 0); });
    statement([] { move_cursor(23, 25); });
    statement([] { put_line("Processing..PKUNZIP Files"); });
    statement([] { put_line(""); });
    statement([] { put_line(""); });
    statement([] { close_all_files(); });
    statement([] { open_file("TARNEL2.SEQ", 1, FileMode::Input); });

    std::string rename_head;
    statement([&] { rename_head = "REN FILE_ID.DIZ "; });
    const std::map<std::string, std::string> owners = description_owners();

    std::string line, extract_command, description_name, rename_command;
    ListedArchive archive;
    auto& base = current_base_name();
    // The FILE_ID.DIZ the current pass made, from its extraction to its rename: a
    // cancelled pass takes it away.
    std::optional<FileIdentity> made;
    PlacementWatch watch;
    struct Cleanup {
        explicit Cleanup(std::optional<FileIdentity>& m) {
            set_cancel_cleanup([&m] {
                if (same_work_file(m)) ::unlink("FILE_ID.DIZ");
                m.reset();
            });
        }
        ~Cleanup() { set_cancel_cleanup(nullptr); }
    } cleanup(made);
    // One archive from its extraction to its rename.
    auto pass = [&] {
        // Ctrl+C waits until the archive's description stands under its name.
        const HoldInterrupt hold;
        statement([&] {
            archive = split_listed(line);
            base = archive.base;
            extraction().archive_ext = archive.ext;
        });
        ArchivePass record(base, archive.ext);
        statement([&] {
            extract_command = extract_command_for(archive, kWorkName);
            description_name = base + ".DIZ";
            extraction().pass_logged = false;
        });
        statement([] { set_colours(14); });
        statement([] { move_cursor(24, 1); });
        statement([&] { put_line(base + "." + text::ascii_lower(archive.ext)); });
        statement([] { put_line("~~~~~~~~~~~~"); });
        // Another archive of the same base name has NAME.DIZ: this one is only logged.
        if (const auto owner = owners.find(text::ascii_upper(base));
            owner != owners.end() && owner->second != line) {
            statement([&] {
                set_colours(12);
                put_line("Skipped: " + description_name + " is the description of " +
                         owner->second);
            });
            statement([&] {
                append_line(base + "." + archive.ext + " -NOT extracted: " + description_name +
                            " is the description of " + owner->second + ".");
            });
            record.skipped(description_name + " is the description of " + owner->second);
            statement([] { move_cursor(24, 1); });
            statement([] { put_line(""); });
            return;
        }
        // A FILE_ID.DIZ left by a failed rename would otherwise be taken for this
        // archive's description.
        const TestResult leftover = test([] { return work_file_stands(); });
        if (leftover.completed && leftover.value) statement([] { run_command("del FILE_ID.DIZ"); });
        // The old description stays until the new one (or the placeholder) is complete.
        made.reset();
        Extracted got = Extracted::nothing;
        statement([&] {
            watch.begin();
            run_extractor(extract_command);
            got = judge_extraction(made, watch);
        });
        record.extracted();
        if (got == Extracted::nothing && options().fallback) {
            got = fall_back(archive, made);
            if (got == Extracted::description) record.described_by(*options().fallback);
        }
        if (got == Extracted::write_failed)
            statement([] {
                raise_error(::access(".", W_OK) == 0 ? Error::disk_full : Error::path_file_access);
            });
        if (got == Extracted::foreign) {
            statement([] { set_colours(12); });
            statement([&] {
                put_line("FILE_ID.DIZ was not extracted from " + base + "." +
                         text::ascii_lower(archive.ext) + ": not stored");
            });
            statement([&] { append_log_line(base, LogReason::foreign); });
            record.failed("a FILE_ID.DIZ not extracted from it stood in the way: not stored");
            return;
        }
        if (got == Extracted::too_large) {
            record.placeholder("description too large");
            // Only what the extractor wrote up to the limit, or another's oversized file.
            statement([&] {
                if (same_work_file(made)) run_command("del FILE_ID.DIZ");
            });
            statement([] {
                write_placeholder("FILE_ID.DIZ too large, creating...", LogReason::too_large);
            });
        } else {
            statement([] { open_file("FILE_ID.DIZ", 3, FileMode::Input); });
        }
        statement([] { close_files({3}); });
        // The placeholder is this pass's own.
        statement([&] {
            if (got != Extracted::description) made = work_file_identity();
        });
        // With ANSI.SYS, the ANSI description too, shown in place of the plain one.
        bool ansi_description = false;
        if (options().ansi) {
            const TestResult left = test([] { return work_file_stands(kAnsiWorkName); });
            if (left.completed && left.value) statement([] { run_command("del FILE_ID.ANS"); });
            // Most archives hold none: the extractor saying so is no news.
            statement([&] {
                const ExtractorSettings settings(0);
                run_command_unseen(extract_command_for(archive, kAnsiWorkName));
            });
            const TestResult got = test([] { return work_file_stands(kAnsiWorkName); });
            ansi_description = got.completed && got.value;
        }
        statement([] { set_colours(11); });
        statement([] { put_line("DIZ FILE CONTAINS:"); });
        if (ansi_description)
            statement([] { run_command("type file_id.ans"); });
        else
            statement([] { run_command("type file_id.diz"); });
        statement([&] { rename_command = rename_head + description_name; });
        statement([] { set_colours(8); });
        statement([] { move_cursor(24, 1); });
        statement([] { put_text("Renaming: FILE_ID.DIZ to "); });
        statement([&] { put_text(base); });
        statement([] { put_line(".DIZ"); });
        statement([] { move_cursor(24, 1); });
        statement([] { put_line(""); });
        // FILE_ID.ZIP's descriptions already have their names.
        if (text::ascii_upper(description_name) == kWorkName) return;
        // Only the file this pass made is stored: one put in its place meanwhile is not.
        const TestResult ours = test([&] { return same_work_file(made); });
        if (ours.completed && !ours.value) {
            statement([&] { append_log_line(base, LogReason::foreign); });
            record.failed("a FILE_ID.DIZ not extracted from it stood in the way: not stored");
            return;
        }
        if (ansi_description) {
            // Only a new ANSI description replaces an old NAME.ANS.
            const std::string ansi_name = base + ".ANS";
            const TestResult old_ansi = test([&] { return file_stands(aliased, ansi_name); });
            if (old_ansi.completed && old_ansi.value)
                statement([&] { run_command("del " + ansi_name); });
            statement([&] { run_command("REN FILE_ID.ANS " + ansi_name); });
        }
        // A file under the description's name (the old description, a user's file in other
        // letters) is replaced, or kept, in one step of the program's own; with the name free,
        // the rename command gives the description its name.
        const std::string target = text::ascii_upper(description_name);
        int stored = -1;
        statement([&] {
            struct stat st {};
            if (::lstat(target.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
                stored = store_over(target, true);
            else if (file_stands(aliased, description_name))
                stored = store_over(target, false);
        });
        if (stored < 0) statement([&] { run_command(rename_command); });
        // A rename that failed (a folder or a file that cannot be replaced in the way)
        // leaves the archive without its description: it is logged like one without.
        const TestResult failed = test([] { return work_file_stands(); });
        if (failed.completed && failed.value && !extraction().pass_logged)
            statement([&] { append_log_line(base); });
        made.reset();
    };

    // FILE_ID.ZIP is done last: its description, stored under the name every extraction
    // writes, would otherwise stand in the way of the archives after it.
    std::vector<std::string> file_id_listed;
    for (;;) {
        const TestResult end = test([] { return at_end(1); });
        if (leaves(end)) break;
        statement([&] { line = read_line(1); });
        const TestResult deferred =
            test([&] { return text::ascii_upper(split_listed(line).base + ".DIZ") == kWorkName; });
        if (deferred.completed && deferred.value) {
            file_id_listed.push_back(line);
            continue;
        }
        pass();
    }
    for (const std::string& deferred : file_id_listed) {
        statement([&] { line = deferred; });
        pass();
    }
    show_closing_report();
}

void write_missing_description() {
    write_placeholder("FILE_ID.DIZ not found, creating...", LogReason::missing);
}

void show_closing_report() {
    statement([] { set_colours(1); });
    statement([] {
        std::string rule;
        for (int i = 0; i < 37; ++i) rule += "-=";
        put_line(rule);
    });
    statement([] { put_line(""); });
    statement([] { put_line("The following ZIP-FILES do NOT have a FILE_ID.DIZ inside!"); });
    statement([] { put_line("These files are listed in the text file KELPOT.ERR."); });
    statement([] { put_line(""); });
    statement([] { put_line(""); });
    statement([] { put_line("Press (almost) any key....;)"); });
    statement([] { run_command("type KELPOT.ERR |more"); });
    statement([] { timed_wait(15); });
}

}  // namespace kelpot
