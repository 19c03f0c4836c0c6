// SPDX-License-Identifier: MIT
// The two ways a run ends besides help and a fatal error: cancellation and the closing stage.
#include "control/control_state.hpp"
#include "control/runner.hpp"
#include "host/channels.hpp"
#include "host/command.hpp"
#include "screen/console.hpp"

namespace kelpot {

void note_cancelled();
bool run_was_interrupted();

void cancellation_handler() {
    note_cancelled();
    // What the interrupted step made and did not finish goes first.
    if (std::function<void()> cleanup = std::move(control_state().cancel_cleanup)) {
        control_state().cancel_cleanup = nullptr;
        cleanup();
    }
    statement([] { close_all_files(); });
    statement([] { clear_screen(); });
    statement([] { move_cursor(10, 20); });
    statement([] { put_line("Execution cancelled"); });
    // Ctrl+C means now: the message is not waited on.
    if (!run_was_interrupted()) statement([] { timed_wait(10); });
    statement([] {
        close_all_files();
        clear_screen();
    });
    program_end();
}

void closing_stage() {
    statement([] { clear_screen(); });
    statement([] { set_screen_mode(ScreenMode::Text); });
    statement([] { set_colours(9); });
    statement([] { put_line(""); });
    statement([] { put_line("Hit any key to continue..."); });
    // Only the program's own work files: a wildcard would take every other .SEQ file too.
    statement([] { run_command("del TARNEL.SEQ"); });
    statement([] { run_command("del TARNEL2.SEQ"); });
    statement([] { timed_wait(6); });
    // The end is a statement too: an Esc that ended the wait cancels before it.
    statement([] { program_end(); });
    program_end();  // only reached when the statement above raised an error
}

}  // namespace kelpot
