// SPDX-License-Identifier: MIT
#include "command_line.hpp"

#include "posix/io.hpp"
#include "report.hpp"
#include "text/ascii.hpp"
#include "version/version.hpp"

namespace pkunzip {

namespace {

const char kUsage[] =
    "Usage: pkunzip [options] zipfile [file specs...]\r\n"
    "  -e  extract files (default)      -o  overwrite existing files\r\n"
    "  -t  test files                   -v  list files\r\n"
    "  -c  extract to standard output (nothing written to disk)\r\n"
    "  -h  show this help (also --help) --version  show the version and licence\r\n"
    "zipfile with or without .ZIP; file specs may hold the wildcards * and ?.\r\n"
    "Files are written to the current folder without their folders, names in capitals.\r\n"
    "Exit status: 0 all done, 1 file exists (skipped), 2 damaged member, 3 damaged archive,\r\n"
    "4 encrypted or unsupported method, 9 zipfile not found, 10 bad command line,\r\n"
    "11 no member matches a file spec, 50 write error.\r\n";

// A word is an option when it starts with '-', or with '/' followed only by option letters
// (so that a path "/tmp/X.ZIP" is a zipfile).
bool is_option(const std::string& a) {
    if (a.size() < 2) return false;
    if (a[0] == '-') return true;
    return a[0] == '/' && a.find('/', 1) == std::string::npos &&
           a.find_first_not_of("eEoOtTvVhH?", 1) == std::string::npos;
}

// The usage as a Unix program gives it, for --help: lines ending in LF alone.
std::string unix_usage() {
    std::string text;
    for (const char c : std::string_view(kUsage))
        if (c != '\r') text += c;
    return text;
}

}  // namespace

std::optional<Options> parse_command_line(const std::vector<std::string>& args, int& status,
                                          int out_fd, int err_fd) {
    Options opt;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // The two long options of every GNU program, each only as a whole word; anything
        // else after "--" stays an unknown option.
        if (a == "--help" || a == "--version") {
            posix::write_all(out_fd, a == "--help" ? unix_usage() : version::text("pkunzip"));
            status = kOk;
            return std::nullopt;
        }
        if (!is_option(a)) {
            if (opt.zipname.empty())
                opt.zipname = a;
            else
                opt.specs.push_back(a);
            continue;
        }
        for (std::size_t k = 1; k < a.size(); ++k) {
            const char c = text::ascii_lower(a[k]);
            if (c == 'e') {
                opt.mode = Mode::extract;
            } else if (c == 't') {
                opt.mode = Mode::test;
            } else if (c == 'c') {
                opt.mode = Mode::console;
            } else if (c == 'v') {
                opt.mode = Mode::list;
            } else if (c == 'o') {
                opt.overwrite = true;
            } else if (c == 'h' || c == '?') {
                posix::write_all(out_fd, kUsage);
                status = kOk;
                return std::nullopt;
            } else {
                posix::write_all(err_fd,
                                 "pkunzip: unknown option " + printable(a) + "\r\n" + kUsage);
                status = kBadCommandLine;
                return std::nullopt;
            }
        }
    }
    if (opt.zipname.empty()) {
        posix::write_all(err_fd, std::string("pkunzip: no zipfile given\r\n") + kUsage);
        status = kBadCommandLine;
        return std::nullopt;
    }
    return opt;
}

}  // namespace pkunzip
