// SPDX-License-Identifier: MIT
#include "control/startup.hpp"

#include "control/runner.hpp"
#include "machine/machine.hpp"
#include "screen/console.hpp"
#include "text/ascii.hpp"

namespace kelpot {

// Skips leading spaces, then copies in capitals up to the first CR or NUL, so "  /?\r" gives "/?".
// Inner and trailing spaces stay; a blank tail gives an empty string.
std::string normalise_command_line(std::string_view tail) {
    std::size_t i = 0;
    while (i < tail.size() && tail[i] == ' ') ++i;
    std::string out;
    for (; i < tail.size() && tail[i] != '\r' && tail[i] != '\0'; ++i) {
        out += text::ascii_upper(tail[i]);
    }
    return out;
}

// Puts a space before each argument and leaves out argv[0]: "a" and "b" give " a b", and no
// arguments give an empty tail.
std::string command_tail(int argc, char** argv) {
    std::string tail;
    for (int i = 1; i < argc; ++i) {
        tail += ' ';
        tail += argv[i];
    }
    return tail;
}

void start_up_traps() {
    statement([] {
        start_console();
        install_keyboard_hook();
        // A key the program needs that can no longer come cancels the run.
        machine().set_input_end_handler(cancel_at_end_of_input);
    });
    statement([] { arm_error_trap(); });
    statement([] { define_cancel_key(); });
    // Registered before the key is enabled, so that a cancellation finds its handler in place.
    statement([] { register_cancel_handler([] { cancellation_handler(); }); });
    statement([] { enable_cancel_key(); });
}

void run_program(std::string_view tail, const std::function<void()>& next_stage) {
    std::string normalised;
    start_up_traps();
    statement([&] { normalised = normalise_command_line(tail); });
    statement([] { clear_screen(); });
    statement([] { put_line(""); });
    statement([] { put_line("KELPOT 'THE FAST BLURBMILL' v1.1"); });
    statement([] { put_line(std::string(68, '~')); });
    statement([] { put_line(""); });
    // Stays false if the comparison below fails and the trap resumes; the run then goes on as
    // without the switch. Only a tail of exactly "/?" sets it.
    bool help = false;
    statement([&] { help = normalised == "/?"; });
    if (help) {
        statement([] { put_line("USAGE:  KELPOT.[exe] [/?]-For this help screen."); });
        statement([] { put_line("        Make sure PKUNZIP.EXE is in your PATH!"); });
        statement([] { put_line(""); });
        statement([] {
            put_line(
                "KELPOT -Rips out FILE_ID.DIZ from ZIP files and renames to {ZIP FILE NAME}.DIZ!");
        });
        statement([] {
            put_line(
                "        It also keeps a log 'KELPOT.ERR' containing the files without DIZ files");
        });
        statement([] {
            put_line(
                "        and/or files with ZIP 'CRC' errors!  Excellent to use before backups!");
        });
        // This branch has no return: only program_end() keeps control from running on into
        // next_stage().
        program_end();
    }
    // Called outside statement(), so the stage has to wrap its own steps for their errors to reach
    // the trap.
    next_stage();
    program_end();
}

}  // namespace kelpot
