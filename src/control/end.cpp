// SPDX-License-Identifier: MIT
// The program end, the fatal error report and its key prompt.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "control/control_state.hpp"
#include "control/runner.hpp"
#include "error/error.hpp"
#include "host/channels.hpp"
#include "machine/machine.hpp"
#include "options/options.hpp"
#include "posix/io.hpp"
#include "screen/console.hpp"

namespace kelpot {

bool run_was_cancelled();
bool run_was_interrupted();

namespace {

EndState& ends() { return control_state().end; }

bool input_is_console() { return ends().input_is_console.value_or(::isatty(STDIN_FILENO) == 1); }
bool output_is_console() { return ends().output_is_console.value_or(::isatty(STDOUT_FILENO) == 1); }
// Without a display, standard output is where the console's lines go.
bool headless() { return machine().frontend().headless(); }

// Standard output or error; a write that fails is said at the end of the run.
void write_fd(int fd, std::string_view bytes) {
    posix::note_standard_write(posix::write_all(fd, bytes));
}

// Console output through DOS's standard output: onto the display at the cursor (teletype
// rules) when standard output is the terminal, into the file or pipe when redirected.
void dos_stdout(std::string_view bytes) {
    if (headless() || output_is_console()) {
        sync_hardware_cursor();
        machine().console_write(bytes, static_cast<std::uint8_t>(console().fg));
        take_cursor_from_display();
        return;
    }
    write_fd(STDOUT_FILENO, bytes);
}

std::string location_text(const std::source_location& where) {
    // Two groups of four hex digits, like a segment:offset: the source file's hash and the
    // statement's line.
    std::uint32_t h = 2166136261u;
    for (const char* p = where.file_name(); *p; ++p)
        h = (h ^ static_cast<unsigned char>(*p)) * 16777619u;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04X:%04X", static_cast<unsigned>((h ^ (h >> 16)) & 0xFFFF),
                  static_cast<unsigned>(where.line() & 0xFFFF));
    return buf;
}

// What failed and why, as the system said it: "kelpot: TARNEL.SEQ: Is a directory
// (Path/File access error)"; the DOS text alone when the system gave no reason.
std::string failure_in_system_words(int number) {
    const ErrorState& e = control_state().error;
    const bool known = e.last_number == number;
    std::string line = "kelpot: ";
    if (known && !e.last_subject.empty()) line += e.last_subject + ": ";
    if (known && e.last_sys_err != 0) {
        line += std::strerror(e.last_sys_err);
        line += " (";
        line += error_text(number);
        line += ")";
    } else {
        if (!known || e.last_subject.empty()) line += "fatal error: ";
        line += error_text(number);
    }
    return line;
}

// False when no key can come any more (the end of input) to answer it.
bool key_prompt() {
    auto& m = machine();
    dos_stdout("\r\n");
    dos_stdout("Hit any key to return to system");
    if (options().yes) {
        dos_stdout("\r\n");
        return true;
    }
    m.wait(m.now() + std::chrono::milliseconds(50), nullptr);
    m.pump();
    m.keyboard.clear();
    if (!m.wait(
            std::nullopt, [&] { return !m.keyboard.empty(); }, {}, true))
        return false;
    m.keyboard.take();
    dos_stdout("\r\n");
    return true;
}

[[noreturn]] void end_program(bool fatal) {
    try {
        close_all_files();
    } catch (const BasicError& e) {
        if (!fatal) fatal_error(e.number, std::source_location::current());
    }
    if (fatal && !ends().prompted && input_is_console() && (headless() || output_is_console())) {
        ends().prompted = true;
        if (!key_prompt()) {
            // Nobody is left to answer: end as a cancelled run does.
            cancel_at_end_of_input();
            cancellation_handler();
        }
    }
    if (console().used) restore_start_screen();
    remove_keyboard_hook();
    machine().present(true);
    int status = kExitAllFound;
    if (fatal)
        status = kExitFatal;
    else if (run_was_interrupted())
        status = kExitInterrupted;
    else if (run_was_cancelled())
        status = kExitCancelled;
    else if (missing_descriptions() > 0 || ends().log_written)
        status = kExitSomeMissing;
    throw ProgramEnd{status};
}

}  // namespace

void set_standard_streams(std::optional<bool> input_is_console,
                          std::optional<bool> output_is_console) {
    ends().input_is_console = input_is_console;
    ends().output_is_console = output_is_console;
}

void add_end_notice(std::string line) { ends().notices.push_back(std::move(line)); }
const std::vector<std::string>& end_notices() { return ends().notices; }

void program_end() { end_program(false); }

void fatal_error(int number, std::source_location where) {
    std::string line;
    line += error_text(number);
    line += " in ";
    line += "line ";
    line += "0";
    line += " of ";
    line += "module ";
    line += "KELPOT1 ";
    line += " at address ";
    line += location_text(where);
    dos_stdout("\r\n" + line + "\r\n");
    // Without a display the report is also where a script looks for what went wrong.
    if (headless()) write_fd(STDERR_FILENO, "kelpot: " + line + "\n");
    add_end_notice(failure_in_system_words(number));
    end_program(true);
}

void end_without_extractor() {
    add_end_notice(
        "kelpot: PKUNZIP was found neither on PATH nor beside kelpot; stopped before "
        "anything was changed");
    // The program end of a fatal error, without a report or its prompt.
    try {
        close_all_files();
    } catch (const BasicError&) {
    }
    if (console().used) restore_start_screen();
    remove_keyboard_hook();
    machine().present(true);
    throw ProgramEnd{kExitFatal};
}

}  // namespace kelpot
