// SPDX-License-Identifier: MIT
// kelpot's command line: the options record the rest of the program reads, and its parser.
//
// Every argument that begins with "--", and every "-" followed by a letter, is an option;
// "--" ends the options. The other arguments are folders, each one a run of its own. A command
// line that holds no option but a DOS switch ("/?", "/h", "-?", "?": a word with a question
// mark, or a slash and one character) is the DOS program's own command line: it names no
// folder and is handed on as the command tail, so "/?" alone still shows the help screen and
// anything else runs the job in the current folder as it always did.
//
// Adding an option: a field in Options and a row in the table in options.cpp (its names,
// its value if it takes one, its line of help, and what it sets).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/codepage.hpp"

namespace kelpot {

struct Options {
    // What the command line asks for before any run.
    bool help = false;     // -h, --help: the usage on standard output
    bool version = false;  // -V, --version

    bool recursive = false;  // -r, --recursive: every folder below each FOLDER with archives
    bool yes = false;        // -y, --yes: the list confirmed, every timed pause ended at once
    bool dry_run = false;    // -n, --dry-run: say what would be stored; change nothing
    bool update = false;     // -u, --update: only archives whose NAME.DIZ is missing or older
    bool quiet = false;      // -q, --quiet: no summary, no progress on standard error
    // --report=FILE: one tab-separated line per archive; "-" is standard output.
    std::optional<std::string> report;
    // -a, --all-formats: ARJ, LZH, LHA, RAR and 7Z archives are listed beside the ZIPs.
    bool all_formats = false;
    // --fallback=DESC.SDI: an archive without FILE_ID.DIZ gives its DESC.SDI instead (the
    // member's name, in capitals).
    std::optional<std::string> fallback;

    // How descriptions are shown.
    bool ansi = false;  // --ansi: DOS has ANSI.SYS; FILE_ID.ANS stored and shown
    bool ice = false;   // --ice: bright backgrounds instead of blinking text (iCE colours)
    // --codepage=N: the PC's code page (its font, and the characters of the transcript).
    text::CodePage code_page = text::CodePage::cp437;

    // Whether the command line is more than the DOS program's: an option or a FOLDER was
    // given. Only then does a run end with its summary line and show a progress count.
    bool extended = false;

    // The folders named, in the order given; empty: the current folder.
    std::vector<std::string> folders;
    // The command tail the DOS program sees: the arguments after a blank each when the command
    // line is a DOS one, empty otherwise (so a Linux command line never matches "/?").
    std::string command_tail;
};

// Either the options or a complaint for standard error.
struct ParsedCommandLine {
    Options options;
    // Empty when the command line is sound; otherwise the lines to print (each ended by a
    // newline) before leaving with kExitUsage.
    std::string error;
};

// Exit status for a command line that cannot be run (unknown option, missing value, a FOLDER
// that is not one).
inline constexpr int kExitUsage = 2;

ParsedCommandLine parse_command_line(const std::vector<std::string>& args);
ParsedCommandLine parse_command_line(int argc, char** argv);

// The options of this run, for every part of the program to read; set once by main() before
// the run starts (default-constructed until then: the DOS program with no argument).
const Options& options();
void set_options(Options o);

// The text of --help: usage, every option, exit statuses and environment.
std::string usage_text();
// The text of --version.
std::string version_text();

}  // namespace kelpot
