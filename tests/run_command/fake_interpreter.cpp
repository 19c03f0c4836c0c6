// SPDX-License-Identifier: MIT
// Stands in for the command interpreter: "fake /C WORDS".
//   lines N    prints N lines of mixed content (long ones, TAB, BS, CR)
//   print TEXT prints TEXT as it is (escapes \r \n \t \b)
//   sleep MS   waits without reading its input
//   args       prints its arguments, one per line
//   read N     reads N bytes of its input (not waiting for a line) and prints "got:" them
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "child_lines.hpp"

static void out(const std::string& s) {
    std::size_t off = 0;
    while (off < s.size()) {
        ssize_t n = ::write(1, s.data() + off, s.size() - off);
        if (n <= 0) return;
        off += static_cast<std::size_t>(n);
    }
}

int main(int argc, char** argv) {
    if (argc < 3 || std::strcmp(argv[1], "/C") != 0) return 1;
    std::string line = argv[2];
    for (int i = 3; i < argc; ++i) line += std::string(" ") + argv[i];
    const auto sp = line.find(' ');
    const std::string cmd = line.substr(0, sp);
    const std::string arg = sp == std::string::npos ? "" : line.substr(sp + 1);
    if (cmd == "lines") {
        std::string all;
        for (int i = 0, n = std::atoi(arg.c_str()); i < n; ++i) all += line_for(i);
        out(all);
    } else if (cmd == "print") {
        std::string s;
        for (std::size_t i = 0; i < arg.size(); ++i) {
            if (arg[i] == '\\' && i + 1 < arg.size()) {
                const char c = arg[++i];
                s += c == 'r' ? '\r' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'b' ? '\b' : c;
            } else {
                s += arg[i];
            }
        }
        out(s);
    } else if (cmd == "sleep") {
        ::usleep(static_cast<useconds_t>(std::atoi(arg.c_str()) * 1000));
    } else if (cmd == "read") {
        termios t{};
        if (::tcgetattr(0, &t) == 0) {
            t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
            t.c_cc[VMIN] = 1;
            t.c_cc[VTIME] = 0;
            ::tcsetattr(0, TCSANOW, &t);
        }
        std::string got;
        for (int i = 0, n = std::atoi(arg.c_str()); i < n; ++i) {
            char c;
            if (::read(0, &c, 1) != 1) break;
            got += c;
        }
        out("got:" + got + "\r\n");
    } else if (cmd == "args") {
        for (int i = 0; i < argc; ++i) out(std::string(argv[i]) + "\r\n");
    }
    return 0;
}
