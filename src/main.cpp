// kelpot: pulls FILE_ID.DIZ out of every ZIP archive in a folder.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "archive_list/archive_list.hpp"
#include "control/runner.hpp"
#include "control/startup.hpp"
#include "extract/extract.hpp"
#include "frontend/frontend.hpp"
#include "host/command.hpp"
#include "machine/machine.hpp"
#include "options/options.hpp"
#include "run/run.hpp"

namespace {

// Writes `text` to standard output; false (and said on standard error) when it cannot be
// written. A reader that went away is not a failure of ours.
bool print(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
    const int err = errno;
    if (err == EPIPE) return true;
    std::fprintf(stderr, "kelpot: write error: %s\n", std::strerror(err));
    return false;
}

// Every FOLDER must be a folder before any run starts; the first that is not is named.
bool folders_exist(const std::vector<std::string>& folders) {
    for (const std::string& folder : folders) {
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0) {
            std::fprintf(stderr, "kelpot: %s: %s\n", folder.c_str(), std::strerror(errno));
            return false;
        }
        if (!S_ISDIR(st.st_mode)) {
            std::fprintf(stderr, "kelpot: %s: %s\n", folder.c_str(), std::strerror(ENOTDIR));
            return false;
        }
    }
    return true;
}

// One run of the DOS program in the current folder; returns its exit status.
int run_here(const kelpot::Options& opts) {
    kelpot::Run run;
    auto fe = frontend::make_default_frontend();
    frontend::FrontEnd* front = fe.get();
    kelpot::Machine machine(std::move(fe), std::make_unique<pc::SteadyClock>());
    run.machine = &machine;
    // The PC as the options describe it: its console driver, its font, its colours.
    if (opts.ansi) machine.set_console_device(std::make_unique<pc::AnsiConsole>());
    machine.display.set_code_page(opts.code_page);
    machine.display.set_bright_backgrounds(opts.ice);
    run.error.missing_description = kelpot::write_missing_description;
    run.extraction_stage = kelpot::extract_descriptions;
    int status = kelpot::kExitAllFound;
    try {
        kelpot::run_program(opts.command_tail, [] {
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

// A status that ends the remaining runs: the user cancelled.
bool cancelled(int status) { return status == kelpot::kExitCancelled || status == 130; }

// Which of two statuses is the worse: a cancel over a fatal error over missing descriptions
// over success.
int worse(int a, int b) {
    auto rank = [](int s) {
        if (cancelled(s)) return 3;
        if (s == kelpot::kExitFatal) return 2;
        return s == kelpot::kExitSomeMissing ? 1 : 0;
    };
    return rank(b) > rank(a) ? b : a;
}

// The run in `folder`, in a process of its own so that each run starts from the state a fresh
// kelpot has, exactly as if it had been started there.
int run_in(const std::string& folder, const kelpot::Options& opts) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        std::fprintf(stderr, "kelpot: cannot start the run in %s: %s\n", folder.c_str(),
                     std::strerror(errno));
        return kelpot::kExitFatal;
    }
    if (pid == 0) {
        if (::chdir(folder.c_str()) != 0) {
            std::fprintf(stderr, "kelpot: %s: %s\n", folder.c_str(), std::strerror(errno));
            std::fflush(stderr);
            ::_exit(kelpot::kExitFatal);
        }
        const int status = run_here(opts);
        std::fflush(nullptr);
        ::_exit(status);
    }
    int ws = 0;
    while (::waitpid(pid, &ws, 0) < 0) {
        if (errno != EINTR) return kelpot::kExitFatal;
    }
    if (WIFEXITED(ws)) return WEXITSTATUS(ws);
    return 128 + WTERMSIG(ws);
}

}  // namespace

int main(int argc, char** argv) {
    const kelpot::ParsedCommandLine parsed = kelpot::parse_command_line(argc, argv);
    if (!parsed.error.empty()) {
        std::fputs(parsed.error.c_str(), stderr);
        return kelpot::kExitUsage;
    }
    const kelpot::Options& opts = parsed.options;
    // These touch nothing: no terminal, no file, no command.
    if (opts.help) return print(kelpot::usage_text()) ? kelpot::kExitAllFound : kelpot::kExitFatal;
    if (opts.version)
        return print(kelpot::version_text()) ? kelpot::kExitAllFound : kelpot::kExitFatal;
    if (!folders_exist(opts.folders)) return kelpot::kExitUsage;
    kelpot::set_options(opts);

    if (opts.folders.empty()) return run_here(opts);
    int status = kelpot::kExitAllFound;
    for (const std::string& folder : opts.folders) {
        status = worse(status, run_in(folder, opts));
        if (cancelled(status)) break;
    }
    return status;
}
