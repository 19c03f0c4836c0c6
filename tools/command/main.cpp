// SPDX-License-Identifier: MIT
// command: a DOS-style command interpreter. "command /C LINE" runs one line and exits.
#include <cstring>
#include <string>

#include "command/interpreter.hpp"
#include "posix/io.hpp"

int main(int argc, char** argv) {
    std::string line;
    bool have_c =
        argc >= 2 && (std::strncmp(argv[1], "/C", 2) == 0 || std::strncmp(argv[1], "/c", 2) == 0);
    if (!have_c) {
        const command::Message& m = command::message(command::Msg::usage);
        posix::write_all(2, std::string(m.text) + "\r\n");
        return 2;
    }
    // "/CDIR" and "/C" "DIR" "*.ZIP" are the same line: the words after the switch are
    // joined by single blanks.
    line = argv[1] + 2;
    for (int i = 2; i < argc; ++i) {
        if (!line.empty()) line += ' ';
        line += argv[i];
    }
    std::error_code ec;
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (ec) {
        const command::Message& m = command::message(command::Msg::path_not_found);
        posix::write_all(2, std::string(m.text) + "\r\n");
        return 1;
    }
    // A lone program (kelpot's "PKUNZIP -e NAME FILE_ID.DIZ > NUL") runs in this process.
    command::LineOptions options;
    options.exec_lone_program = true;
    const int status = command::run_line(line, cwd, 0, 1, 2, command::terminal_console(), options);
    // What the line wrote to standard output or error and could not: never a silent success.
    if (posix::report_standard_write_error("command", "\r\n")) return 2;
    return status;
}
