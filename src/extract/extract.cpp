#include "extract/extract.hpp"

#include <filesystem>

#include "control/runner.hpp"
#include "host/channels.hpp"
#include "host/command.hpp"
#include "screen/console.hpp"

namespace kelpot {

void extract_descriptions() {
    statement([] { run_command("del *.diz"); });
    // Only the program's own log: a wildcard would delete every .ERR file of the folder.
    statement([] { run_command("del KELPOT.ERR"); });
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
    for (;;) {
        const TestResult end = test([] { return at_end(1); });
        if (leaves(end)) break;
        statement([&] { base = read_line(1); });
        statement([&] {
            extract_command = extract_head + base + extract_tail;
            description_name = base + ".DIZ";
        });
        statement([] { set_colours(14); });
        statement([] { move_cursor(24, 1); });
        statement([&] { put_line(base + ".zip"); });
        statement([] { put_line("~~~~~~~~~~~~"); });
        // A FILE_ID.DIZ left by a failed rename would otherwise be taken for this
        // archive's description. The extractor creates it in capitals, and "del *.diz" at
        // the start removed every other spelling, so the host name is enough to look for.
        const TestResult leftover = test([] {
            std::error_code ec;
            return std::filesystem::exists(std::filesystem::symlink_status("FILE_ID.DIZ", ec));
        });
        if (leftover.completed && leftover.value) statement([] { run_command("del FILE_ID.DIZ"); });
        statement([&] { run_command(extract_command); });
        statement([] { open_file("FILE_ID.DIZ", 3, FileMode::Input); });
        statement([] { close_files({3}); });
        statement([] { set_colours(11); });
        statement([] { put_line("DIZ FILE CONTAINS:"); });
        statement([] { run_command("type file_id.diz"); });
        statement([&] { rename_command = rename_head + description_name; });
        statement([] { set_colours(8); });
        statement([] { move_cursor(24, 1); });
        statement([] { put_text("Renaming: FILE_ID.DIZ to "); });
        statement([&] { put_text(base); });
        statement([] { put_line(".DIZ"); });
        statement([] { move_cursor(24, 1); });
        statement([] { put_line(""); });
        statement([&] { run_command(rename_command); });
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
    open_file("KELPOT.ERR", 4, FileMode::Append);
    write_line(4, base + ".ZIP -Contains NO FILE_ID.DIZ!  ALSO check if ZIP is corrupt.");
    close_files({4});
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
