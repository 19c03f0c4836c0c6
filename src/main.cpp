// kelpot: pulls FILE_ID.DIZ out of every ZIP archive in the current folder.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string_view>

#include "archive_list/archive_list.hpp"
#include "control/runner.hpp"
#include "control/startup.hpp"
#include "extract/extract.hpp"
#include "frontend/frontend.hpp"
#include "host/command.hpp"
#include "machine/machine.hpp"
#include "run/run.hpp"
#include "version/version.hpp"

namespace {

constexpr std::string_view kUsage =
    "Usage: kelpot [/?]\n"
    "       kelpot --help | --version\n"
    "\n"
    "Run in a folder of ZIP archives: kelpot extracts FILE_ID.DIZ from every *.ZIP,\n"
    "stores it beside the archive as NAME.DIZ and lists the archives without one in\n"
    "KELPOT.ERR. It shows the list first: any key but N goes on, N stops; Esc\n"
    "cancels at any time. \"/?\" shows the program's own help screen; other\n"
    "arguments are ignored.\n"
    "\n"
    "Exit status:\n"
    "  0  every listed archive gave its description (also after N, and for the help)\n"
    "  1  the run completed; KELPOT.ERR lists the archives without a description\n"
    "  2  a fatal error (the report names it), or no PKUNZIP to be found (then the\n"
    "     run stops before anything is deleted)\n"
    "  3  cancelled: Esc, or standard input ended where a key was needed\n"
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

bool whole_argument(int argc, char** argv, const char* option) {
    return argc == 2 && std::strcmp(argv[1], option) == 0;
}

void print(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    // These touch nothing: no terminal, no file, no command.
    if (whole_argument(argc, argv, "--help")) {
        print(kUsage);
        return kelpot::kExitAllFound;
    }
    if (whole_argument(argc, argv, "--version")) {
        print(version::text("kelpot"));
        return kelpot::kExitAllFound;
    }

    // The run: the machine it draws on, and the actions the stages hand each other.
    kelpot::Run run;
    auto fe = frontend::make_default_frontend();
    frontend::FrontEnd* front = fe.get();
    kelpot::Machine machine(std::move(fe), std::make_unique<pc::SteadyClock>());
    run.machine = &machine;
    run.error.missing_description = kelpot::write_missing_description;
    run.extraction_stage = kelpot::extract_descriptions;
    int status = kelpot::kExitAllFound;
    try {
        kelpot::run_program(kelpot::command_tail(argc, argv), [] {
            // Without an extractor every archive would get a placeholder calling it corrupt:
            // stop before the list stage deletes anything.
            if (!kelpot::extractor_found()) kelpot::end_without_extractor();
            kelpot::archive_list_stage();
        });
    } catch (const kelpot::ProgramEnd& end) {
        status = end.status;
    } catch (const std::exception& e) {
        front->restore();
        std::fprintf(stderr, "kelpot: internal error: %s\n", e.what());
        return kelpot::kExitFatal;
    }
    front->restore();
    // Said once the screen is given back, so that nothing is drawn over them.
    for (const std::string& line : kelpot::end_notices())
        std::fprintf(stderr, "%s\n", line.c_str());
    if (const std::string notice = front->end_notice(); !notice.empty())
        std::fprintf(stderr, "%s\n", notice.c_str());
    return status;
}
