#include "extract/extract.hpp"

#include <sys/stat.h>

#include <set>
#include <string>
#include <string_view>

#include "control/runner.hpp"
#include "dos/folder_index.hpp"
#include "dos/names.hpp"
#include "host/channels.hpp"
#include "host/command.hpp"
#include "options/options.hpp"
#include "run/run.hpp"
#include "screen/console.hpp"
#include "text/ascii.hpp"

namespace kelpot {

namespace {

// The extracted description's own name, which the archive FILE_ID.ZIP's description keeps.
constexpr std::string_view kWorkName = "FILE_ID.DIZ";

void append_log_line(const std::string& base) {
    open_file("KELPOT.ERR", 4, FileMode::Append);
    write_line(4, base + ".ZIP -Contains NO FILE_ID.DIZ!  ALSO check if ZIP is corrupt.");
    close_files({4});
    run().pass_logged = true;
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
    const auto e = dos::DirView::lookup(".", name);
    return e && !e->is_dir && !e->hidden;
}

// An archive name beginning with '-' would be read as an option by the extractor: as a path
// from the current folder it names the same archive and cannot be.
std::string archive_argument(const std::string& base) {
    return !base.empty() && base.front() == '-' ? ".\\" + base : base;
}

}  // namespace

void extract_descriptions() {
    // Only the program's own log: a wildcard would delete every .ERR file of the folder.
    statement([] { run_command("del KELPOT.ERR"); });
    // Descriptions are not deleted wholesale: each listed archive's old NAME.DIZ goes in its
    // own pass, and a .DIZ of anything else (GAME.DIZ beside GAME.ARJ) is never touched.
    // The folder's names are followed from here on, so that proving a name absent (the new
    // name of each rename, a missing FILE_ID.DIZ) costs the same in a folder of any size.
    dos::FolderIndex index(".");
    const dos::UseFolderIndex use_index(index);
    std::set<std::string> aliased;
    statement([&] { aliased = aliased_files_at_start(index); });
    // A FILE_ID.DIZ left by an earlier run would be taken for the first archive's
    // description.
    const TestResult earlier = test([&] { return file_stands(aliased, std::string(kWorkName)); });
    if (earlier.completed && earlier.value) statement([] { run_command("del FILE_ID.DIZ"); });
    statement([] { set_screen_mode(ScreenMode::Text); });
    statement([] { clear_screen(); });
    statement([] { set_colours(10, 0); });
    statement([] { move_cursor(23, 25); });
    statement([] { put_line("Processing..PKUNZIP Files"); });
    statement([] { put_line(""); });
    statement([] { put_line(""); });
    statement([] { close_all_files(); });
    statement([] { open_file("TARNEL2.SEQ", 1, FileMode::Input); });

    std::string extract_head, extract_tail, rename_head;
    statement([&] {
        extract_head = "PKUNZIP -e ";
        extract_tail = " FILE_ID.DIZ > NUL";
        rename_head = "REN FILE_ID.DIZ ";
    });

    std::string extract_command, description_name, rename_command;
    auto& base = current_base_name();
    // One archive from its extraction to its rename.
    auto pass = [&] {
        statement([&] {
            extract_command = extract_head + archive_argument(base) + extract_tail;
            description_name = base + ".DIZ";
            run().pass_logged = false;
        });
        statement([] { set_colours(14); });
        statement([] { move_cursor(24, 1); });
        statement([&] { put_line(base + ".zip"); });
        statement([] { put_line("~~~~~~~~~~~~"); });
        // The description of an earlier run makes way for the new one.
        const TestResult old = test([&] { return file_stands(aliased, description_name); });
        if (old.completed && old.value) statement([&] { run_command("del " + description_name); });
        // A FILE_ID.DIZ left by a failed rename would otherwise be taken for this
        // archive's description.
        const TestResult leftover = test([] { return work_file_stands(); });
        if (leftover.completed && leftover.value) statement([] { run_command("del FILE_ID.DIZ"); });
        statement([&] { run_command(extract_command); });
        statement([] { open_file("FILE_ID.DIZ", 3, FileMode::Input); });
        statement([] { close_files({3}); });
        // With ANSI.SYS, the ANSI description too, shown in place of the plain one.
        bool ansi_description = false;
        if (options().ansi) {
            const TestResult left = test([] { return work_file_stands(kAnsiWorkName); });
            if (left.completed && left.value) statement([] { run_command("del FILE_ID.ANS"); });
            // Most archives hold none: the extractor saying so is no news.
            statement([&] {
                run_command_unseen(extract_head + archive_argument(base) + " FILE_ID.ANS > NUL");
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
        if (ansi_description) {
            // Only a new ANSI description replaces an old NAME.ANS.
            const std::string ansi_name = base + ".ANS";
            const TestResult old_ansi = test([&] { return file_stands(aliased, ansi_name); });
            if (old_ansi.completed && old_ansi.value)
                statement([&] { run_command("del " + ansi_name); });
            statement([&] { run_command("REN FILE_ID.ANS " + ansi_name); });
        }
        statement([&] { run_command(rename_command); });
        // A rename that failed (a folder or a file that cannot be replaced in the way)
        // leaves the archive without its description: it is logged like one without.
        const TestResult failed = test([] { return work_file_stands(); });
        if (failed.completed && failed.value && !run().pass_logged)
            statement([&] { append_log_line(base); });
    };

    // FILE_ID.ZIP is done last: its description, stored under the name every extraction
    // writes, would otherwise stand in the way of the archives after it.
    bool file_id_listed = false;
    for (;;) {
        const TestResult end = test([] { return at_end(1); });
        if (leaves(end)) break;
        statement([&] { base = read_line(1); });
        const TestResult deferred =
            test([&] { return text::ascii_upper(base + ".DIZ") == kWorkName; });
        if (deferred.completed && deferred.value) {
            file_id_listed = true;
            continue;
        }
        pass();
    }
    if (file_id_listed) {
        statement([&] { base = "FILE_ID"; });
        pass();
    }
    show_closing_report();
}

void write_missing_description() {
    const std::string& base = current_base_name();
    put_text("FILE_ID.DIZ not found, creating...");
    set_colours(12);
    put_line(base + ".diz");
    open_file("FILE_ID.DIZ", 3, FileMode::Output);
    write_line(3, base + " -Contains NO FILE_ID.DIZ");
    append_log_line(base);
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
