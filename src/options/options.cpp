// SPDX-License-Identifier: MIT
#include "options/options.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "text/ascii.hpp"
#include "version/version.hpp"

namespace kelpot {
namespace {

// One option: its names, the name of its value (empty when it takes none), its help line,
// and what it sets. `apply` returns a complaint (without the program's name) or nothing.
struct OptionRow {
    char short_name;  // 0: none
    // Kept without the dashes, because find_long compares it with the text between "--" and any
    // "=".
    std::string_view long_name;
    // Decides how the parser reads the option: empty means that a value is refused, anything else
    // that one is required. The usage text also prints it after "=".
    std::string_view value_name;
    // One unbroken string; usage_text folds it at blanks, so it holds no line ends of its own.
    std::string_view help;
    // A plain function pointer, so the lambdas in the table can capture nothing: whatever an
    // option sets has to go through the Options it is handed. The value is only a view into an
    // argument and has to be copied to be kept.
    std::string (*apply)(Options&, std::string_view value);
};

// Both the parser and usage_text walk this table, so a row added here is recognised and documented
// at once, and the order of the rows is the order of the help.
const OptionRow kOptions[] = {
    {'r', "recursive", "",
     "also every folder below each FOLDER that holds archives, in sorted order, one run "
     "each; symbolic links and folders whose names begin with \".\" are left out",
     [](Options& o, std::string_view) {
         o.recursive = true;
         return std::string();
     }},
    {'y', "yes", "",
     "answer the list question yes and end every timed pause at once; the screens are still "
     "drawn",
     [](Options& o, std::string_view) {
         o.yes = true;
         return std::string();
     }},
    {'n', "dry-run", "",
     "say for each archive what description it would get; change nothing in the folder",
     [](Options& o, std::string_view) {
         o.dry_run = true;
         return std::string();
     }},
    {'u', "update", "",
     "only archives without a NAME.DIZ, or whose NAME.DIZ is older than the archive",
     [](Options& o, std::string_view) {
         o.update = true;
         return std::string();
     }},
    {0, "report", "FILE",
     "write one tab-separated line per archive (what was stored and why) to FILE; \"-\" is "
     "standard output",
     [](Options& o, std::string_view value) {
         // The parser complains only when no value can be found at all; "--report=" reaches this
         // point with an empty one.
         if (value.empty()) return std::string("option '--report' needs a file name");
         o.report = std::string(value);
         return std::string();
     }},
    {'a', "all-formats", "",
     "list ARJ, LZH, LHA, RAR and 7Z archives beside the ZIPs, each extracted by its own "
     "program (ARJ, LHA, UNRAR, 7Z: yours on the PATH, else the bundled ones)",
     [](Options& o, std::string_view) {
         o.all_formats = true;
         return std::string();
     }},
    {0, "fallback", "DESC.SDI",
     "store an archive's DESC.SDI as its NAME.DIZ when it holds no FILE_ID.DIZ",
     [](Options& o, std::string_view value) {
         if (!text::ascii_iequal(value, "DESC.SDI"))
             return "option '--fallback' takes DESC.SDI, not '" + std::string(value) + "'";
         // The capital spelling is stored whatever case the user typed, since this string is later
         // handed to the extractor as the member's name.
         o.fallback = "DESC.SDI";
         return std::string();
     }},
    {'q', "quiet", "", "no summary and no progress count on standard error",
     [](Options& o, std::string_view) {
         o.quiet = true;
         return std::string();
     }},
    {0, "ansi", "",
     "the PC has the ANSI.SYS console driver: descriptions (and what commands print) are "
     "shown with their colours and cursor moves; an archive's FILE_ID.ANS is stored as "
     "NAME.ANS beside NAME.DIZ and shown in its place",
     [](Options& o, std::string_view) {
         o.ansi = true;
         return std::string();
     }},
    {0, "ice", "", "bright background colours instead of blinking text (iCE colours)",
     [](Options& o, std::string_view) {
         o.ice = true;
         return std::string();
     }},
    {0, "codepage", "N",
     "the PC's DOS code page: 437 (the default), 850, 852 or 866; the font on the screen and "
     "the characters of the transcript follow it",
     [](Options& o, std::string_view value) {
         // Stays -1 when the value is not made of one to four digits, so that such input goes
         // through the same lookup and gets the same complaint as an unlisted number.
         long number = -1;
         // These tests keep std::stol from throwing: an empty string, a sign, a letter or a number
         // too long for a long never gets to it. "0437" passes and is read as 437.
         if (!value.empty() && value.size() <= 4 &&
             value.find_first_not_of("0123456789") == std::string_view::npos)
             number = std::stol(std::string(value));
         const std::optional<text::CodePage> page = text::code_page_numbered(number);
         if (!page)
             return "code page '" + std::string(value) + "' is not one of 437, 850, 852, 866";
         o.code_page = *page;
         return std::string();
     }},
    {'h', "help", "", "show this help and exit",
     [](Options& o, std::string_view) {
         o.help = true;
         return std::string();
     }},
    {'V', "version", "", "show the version and exit",
     [](Options& o, std::string_view) {
         o.version = true;
         return std::string();
     }},
};

// Only the whole name matches, so "rep" does not find "report". The result points into the static
// table, and is null when no row has that name.
const OptionRow* find_long(std::string_view name) {
    for (const OptionRow& row : kOptions)
        if (row.long_name == name) return &row;
    return nullptr;
}

// Rows without a short name hold 0 and are passed over. Case counts: 'V' is the version, and 'v'
// is not found.
const OptionRow* find_short(char name) {
    for (const OptionRow& row : kOptions)
        if (row.short_name != 0 && row.short_name == name) return &row;
    return nullptr;
}

// Spelled out as ranges so that the answer depends neither on the locale nor on the sign of char,
// as std::isalpha's would.
bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// "--" itself counts as an option here. "-", "-5" and "-?" do not, and end up among the words,
// where "-?" can still be taken for a DOS switch.
bool is_option(std::string_view arg) {
    return arg.starts_with("--") || (arg.size() >= 2 && arg[0] == '-' && ascii_letter(arg[1]));
}

// A word of the DOS program's own command line: anything with a question mark ("/?", "-?",
// "?"), or a slash and one letter ("/h").
bool is_dos_switch(std::string_view word) {
    // Blanks around the word are ignored, so " /? " is a switch too, while a word of nothing but
    // blanks is not.
    const std::size_t first = word.find_first_not_of(' ');
    if (first == std::string_view::npos) return false;
    word.remove_prefix(first);
    while (!word.empty() && word.back() == ' ') word.remove_suffix(1);
    // The length test keeps paths out: "/h" is a switch, "/tmp" is a folder.
    return word.find('?') != std::string_view::npos || (word.size() == 2 && word[0] == '/');
}

// Like complaint below, returns whole lines ending in a newline, because main prints the error
// text exactly as it stands.
std::string unknown(std::string_view option) {
    return "kelpot: unknown option '" + std::string(option) + "'\nTry 'kelpot --help'.\n";
}

std::string complaint(const std::string& what) {
    return "kelpot: " + what + "\nTry 'kelpot --help'.\n";
}

std::string dashed(const OptionRow& row) { return "--" + std::string(row.long_name); }

}  // namespace

// Stops at the first complaint. The options set before it stay in the result, so a caller has to
// look at `error` before using them.
ParsedCommandLine parse_command_line(const std::vector<std::string>& args) {
    ParsedCommandLine out;
    Options& o = out.options;
    bool linux_line = false;  // an option or "--" was given
    bool options_ended = false;
    // Whether these are folders or the DOS command tail is known only at the end, since an option
    // may still follow them.
    std::vector<std::string> words;

    // Returns whether parsing may go on. An earlier error cannot linger here, because each failure
    // leaves the parser at once.
    auto apply = [&](const OptionRow& row, std::string_view value) {
        if (std::string why = row.apply(o, value); !why.empty()) out.error = complaint(why);
        return out.error.empty();
    };

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (options_ended || !is_option(arg)) {
            words.push_back(arg);
            continue;
        }
        // Set before "--" is looked at, so a bare "--" is enough to rule out the DOS reading:
        // after it, "/?" is the name of a folder.
        linux_line = true;
        if (arg == "--") {
            options_ended = true;
            continue;
        }
        if (arg.starts_with("--")) {
            const std::size_t eq = arg.find('=');
            // For "--report=x" the "=" is at 8, which gives the six characters "report". Without
            // "=", eq is npos and the oversized count is cut down to the rest of the argument.
            const std::string_view name = std::string_view(arg).substr(2, eq - 2);
            const OptionRow* row = find_long(name);
            if (row == nullptr) {
                // Cut at the "=", so the message names the option without its value.
                out.error = unknown(std::string_view(arg).substr(0, eq));
                return out;
            }
            std::string_view value;
            if (row->value_name.empty()) {
                // The "=" alone is refused, even with nothing after it, as in "--quiet=".
                if (eq != std::string::npos) {
                    out.error = complaint("option '" + dashed(*row) + "' takes no value");
                    return out;
                }
            } else if (eq != std::string::npos) {
                value = std::string_view(arg).substr(eq + 1);
            } else if (i + 1 < args.size()) {
                // The next argument is taken whatever it looks like: "--report --quiet" names a
                // file "--quiet". Stepping i keeps it from being parsed again as an option.
                value = args[++i];
            } else {
                out.error = complaint("option '" + dashed(*row) + "' needs a value (" +
                                      std::string(row->value_name) + ")");
                return out;
            }
            if (!apply(*row, value)) return out;
            continue;
        }
        // A cluster of short options: "-yq"; one that takes a value takes the rest of the
        // word, or the next argument.
        for (std::size_t j = 1; j < arg.size(); ++j) {
            // Letters are applied from left to right, so "-yx" has already set `yes` when 'x' is
            // found to be unknown.
            const OptionRow* row = find_short(arg[j]);
            if (row == nullptr) {
                out.error = unknown(std::string("-") + arg[j]);
                return out;
            }
            if (row->value_name.empty()) {
                if (!apply(*row, {})) return out;
                continue;
            }
            std::string_view value = std::string_view(arg).substr(j + 1);
            if (value.empty()) {
                if (i + 1 >= args.size()) {
                    out.error = complaint(std::string("option '-") + arg[j] + "' needs a value (" +
                                          std::string(row->value_name) + ")");
                    return out;
                }
                value = args[++i];
            }
            if (!apply(*row, value)) return out;
            break;
        }
    }

    // One switch is enough to make every word part of the tail: the arguments "a" and "/?" become
    // " a /?", with a blank before each.
    if (!linux_line && std::any_of(words.begin(), words.end(), is_dos_switch)) {
        // The DOS program's command line: the tail as DOS would hand it over.
        for (const std::string& w : words) o.command_tail += ' ' + w;
        // Leaves `folders` empty and `extended` false, which makes main run in the current folder
        // without the summary line.
        return out;
    }
    o.folders = std::move(words);
    // Has to come after the move above, since it asks the folders and no longer the words. With no
    // arguments at all it stays false.
    o.extended = linux_line || !o.folders.empty();
    return out;
}

ParsedCommandLine parse_command_line(int argc, char** argv) {
    std::vector<std::string> args;
    // Starts at 1 to leave out the program's name. The vector may go away after the call, because
    // the result holds copies and no views.
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return parse_command_line(args);
}

namespace {
// A static inside a function is built at its first use, so options() gives the defaults even when
// it is called before set_options.
Options& current_options() {
    static Options o;
    return o;
}
}  // namespace

// The reference is to the one shared record, so a later set_options changes what its holders see.
const Options& options() { return current_options(); }
void set_options(Options o) { current_options() = std::move(o); }

std::string version_text() { return version::text("kelpot"); }

std::string usage_text() {
    std::string text =
        "Usage: kelpot [OPTION]... [FOLDER]...\n"
        "       kelpot '/?'\n"
        "\n"
        "Run in a folder of ZIP archives: kelpot extracts FILE_ID.DIZ from every *.ZIP,\n"
        "stores it beside the archive as NAME.DIZ and lists the archives without one in\n"
        "KELPOT.ERR. It shows the list first: any key but N goes on, N stops; Esc or\n"
        "Ctrl+C cancels at any time. Each FOLDER is a run of its own, in the order\n"
        "given, as if kelpot had been started there; without one, the current folder.\n"
        "\"/?\" alone shows the program's own help screen.\n"
        "\n"
        "Options:\n";
    for (const OptionRow& row : kOptions) {
        // Both forms are six characters wide, so the long names line up whether or not there is a
        // short one.
        std::string names = row.short_name != 0 ? std::string("  -") + row.short_name + ", "
                                                : std::string("      ");
        names += dashed(row);
        if (!row.value_name.empty()) names += "=" + std::string(row.value_name);
        // The help line, folded at 79 columns under a 22-column indent.
        constexpr std::size_t kIndent = 22, kWidth = 79;
        std::string line = names;
        // Names that would leave fewer than two blanks before the help column get a line to
        // themselves. "      --report=FILE" is 19 wide and fits in the 22; "
        // --fallback=DESC.SDI" is 25 and does not.
        if (line.size() + 2 > kIndent) {
            text += line + "\n";
            line.clear();
        }
        // Pads the names out to the help column, or makes a bare indent when the names were
        // already written.
        line.resize(kIndent, ' ');
        std::string_view rest = row.help;
        while (!rest.empty()) {
            std::size_t room = kWidth - kIndent;
            std::size_t cut = rest.size();
            if (cut > room) {
                // The search may start at index 57, one past the last column that fits, because
                // the blank found there is dropped: a piece can fill all 57 columns.
                cut = rest.rfind(' ', room);
                // Without a usable blank the word itself is split. A cut of 0 would take nothing
                // off `rest` and the loop would not end.
                if (cut == std::string_view::npos || cut == 0) cut = room;
            }
            line += rest.substr(0, cut);
            text += line + "\n";
            rest.remove_prefix(cut);
            while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
            line.assign(kIndent, ' ');
        }
    }
    // "--" is handled by the parser itself and has no row in the table, so its line is written
    // here. The exit statuses are plain text as well and have to be changed together with the
    // constants.
    text +=
        "  --                  end of the options: every argument after it is a FOLDER\n"
        "\n"
        "Exit status:\n"
        "  0    every listed archive gave its description (also after N, and for help)\n"
        "  1    the run completed; KELPOT.ERR lists the archives without a description\n"
        "  2    a fatal error (the report names it), no PKUNZIP to be found (then the\n"
        "       run stops before anything is deleted), another kelpot running in the\n"
        "       folder, a write error on standard output or error, or a command line\n"
        "       that cannot be run (nothing is touched)\n"
        "  3    cancelled: Esc, or standard input ended where a key was needed\n"
        "  130  cancelled by Ctrl+C\n"
        "With several folders, the worst status of their runs; a cancel stops the rest.\n"
        "\n"
        "Environment:\n"
        "  KELPOT_DISPLAY   terminal (the default when there is one) or none: no\n"
        "                   display, every line shown goes to standard output, keys from\n"
        "                   standard input (each byte a key, read when a key is asked\n"
        "                   for); without a terminal kelpot runs this way by itself\n"
        "  KELPOT_GRAPHICS  sixel, kitty or cells: how the graphics screen is shown;\n"
        "                   unset, the terminal is asked what it can show\n"
        "  PATH             where PKUNZIP is looked for; kelpot's own folder comes last\n"
        "  COMSPEC          the command interpreter to use instead of the bundled one\n"
        "  TERM, COLORTERM  the terminal and its colours; a TERM without cursor\n"
        "                   addressing (TERM=dumb) gets the lines, no escape sequences\n"
        "  NO_COLOR         draw without colour\n";
    return text;
}

}  // namespace kelpot
