// The program end, the fatal error report and its key prompt.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "control/runner.hpp"
#include "error/error.hpp"
#include "host/channels.hpp"
#include "screen/console.hpp"
#include "screen/machine.hpp"

namespace kelpot {

namespace {

std::optional<bool> g_input_is_console;
std::optional<bool> g_output_is_console;

bool input_is_console() { return g_input_is_console.value_or(::isatty(STDIN_FILENO) == 1); }
bool output_is_console() { return g_output_is_console.value_or(::isatty(STDOUT_FILENO) == 1); }

// Console output through DOS's standard output: onto the display at the cursor (teletype
// rules) when standard output is the terminal, into the file or pipe when redirected.
void dos_stdout(std::string_view bytes) {
    if (output_is_console()) {
        auto& d = machine().display;
        sync_hardware_cursor();
        for (char c : bytes)
            d.teletype(static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(console().fg));
        take_cursor_from_display();
        return;
    }
    while (!bytes.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (n <= 0) return;  // nowhere left to report to
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::string location_text(const std::source_location& where) {
    // Two groups of four hex digits, like a segment:offset: the source file's hash and the
    // statement's line.
    std::uint32_t h = 2166136261u;
    for (const char* p = where.file_name(); *p; ++p) h = (h ^ static_cast<unsigned char>(*p)) * 16777619u;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04X:%04X", static_cast<unsigned>((h ^ (h >> 16)) & 0xFFFF),
                  static_cast<unsigned>(where.line() & 0xFFFF));
    return buf;
}

void key_prompt() {
    auto& m = machine();
    dos_stdout("\r\n");
    dos_stdout("Hit any key to return to system");
    m.wait(m.now() + std::chrono::milliseconds(50), nullptr);
    m.pump();
    m.keyboard.clear();
    m.wait(std::nullopt, [&] { return !m.keyboard.empty(); });
    m.keyboard.take();
    dos_stdout("\r\n");
}

[[noreturn]] void end_program(bool fatal) {
    try {
        close_all_files();
    } catch (const BasicError& e) {
        if (!fatal) fatal_error(e.number, std::source_location::current());
    }
    if (fatal && input_is_console() && output_is_console()) key_prompt();
    if (console().used) restore_start_screen();
    remove_keyboard_hook();
    machine().present(true);
    // A fatal end reports failure; every other way out is a success.
    throw ProgramEnd{fatal ? 1 : 0};
}

}  // namespace

void set_standard_streams(std::optional<bool> input_is_console, std::optional<bool> output_is_console) {
    g_input_is_console = input_is_console;
    g_output_is_console = output_is_console;
}

void program_end() { end_program(false); }

void fatal_error(int number, std::source_location where) {
    std::string report = "\r\n";
    report += error_text(number);
    report += " in ";
    report += "line ";
    report += "0";
    report += " of ";
    report += "module ";
    report += "KELPOT1 ";
    report += " at address ";
    report += location_text(where);
    report += "\r\n";
    dos_stdout(report);
    end_program(true);
}

}  // namespace kelpot
