// SPDX-License-Identifier: MIT
// kelpot: pulls FILE_ID.DIZ out of every ZIP archive in a folder. main() checks the command
// line, then runs each folder's run: start-up, the list stage, the extraction when the user
// goes on, and the closing stage, in that order.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "archive_list/archive_list.hpp"
#include "control/folder_lock.hpp"
#include "control/runner.hpp"
#include "control/startup.hpp"
#include "extract/extract.hpp"
#include "frontend/frontend.hpp"
#include "host/command.hpp"
#include "machine/machine.hpp"
#include "options/options.hpp"
#include "posix/io.hpp"
#include "posix/signals.hpp"
#include "report/report.hpp"
#include "run/run.hpp"

namespace {

// Writes `text` to standard output or error; a failure is noted for the end.
void put(int fd, std::string_view text) { posix::note_standard_write(posix::write_all(fd, text)); }
void say(const std::string& line) { put(STDERR_FILENO, line + "\n"); }

// The status to leave with once everything is said: a write of standard output or error
// that failed (but for a reader that went away) turns it into a failure, and says so.
int after_writes(int status) {
    return posix::report_standard_write_error("kelpot") ? kelpot::kExitFatal : status;
}

// Every FOLDER must be a folder before any run starts; the first that is not is named.
bool folders_exist(const std::vector<std::string>& folders) {
    for (const std::string& folder : folders) {
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0) {
            say("kelpot: " + folder + ": " + std::strerror(errno));
            return false;
        }
        if (!S_ISDIR(st.st_mode)) {
            say("kelpot: " + folder + ": " + std::strerror(ENOTDIR));
            return false;
        }
    }
    return true;
}

// The interrupt signal (kill -INT, or Ctrl+C where the terminal sends it as a signal) asks for
// the run to end as Ctrl+C typed at the display does: a byte on a pipe the machine waits on.
// A second one ends the program at once, the way the signal ends it.
// Signal-handler state: the pipe, the handler put on the signal, whether one came already.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): signal-handler state
int g_interrupt_pipe[2] = {-1, -1};
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): signal-handler state
posix::EndSignals g_interrupt_handler;
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): signal-handler state
volatile sig_atomic_t g_interrupts = 0;

void on_interrupt(int sig) {
    const int saved_errno = errno;
    const bool again = g_interrupts != 0;
    g_interrupts = 1;
    if (again) {
        g_interrupt_handler.end_as_before(sig);
    } else {
        const char byte = 1;
        (void)::write(g_interrupt_pipe[1], &byte, 1);
    }
    errno = saved_errno;
}

// Ctrl+C and the interrupt signal cancel the run; Ctrl+Z suspends it.
void take_interrupts(kelpot::Machine& machine) {
    machine.set_interrupt_handler(kelpot::request_interrupt);
    machine.set_suspend_key(true);
    // A signal the invoking shell set to be ignored stays ignored.
    if (posix::signal_ignored(SIGINT)) return;
    // NOLINTNEXTLINE(kelpot-owning-fd): the handler's pipe, open for the process's life
    if (::pipe2(g_interrupt_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    machine.set_interrupt_fd(g_interrupt_pipe[0]);
    g_interrupt_handler.install({SIGINT}, on_interrupt);
}

void give_interrupts_back() { g_interrupt_handler.uninstall(); }

// Whether a host name ends in ".zip", in any case: the archives DIR *.ZIP lists.
bool zip_name(const std::string& name) {
    if (name.size() < 4 || name.front() == '.') return false;
    std::string ext = name.substr(name.size() - 4);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".zip";
}

// -r: `folder` and every folder below it that holds archives, in sorted order (a folder
// before the folders in it). Symbolic links are not followed and folders whose names begin
// with "." are left out; a folder that cannot be read is said and left out.
void collect_tree(const std::string& folder, std::vector<std::string>& runs, int& status) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        say("kelpot: " + folder + ": " + ec.message());
        status = kelpot::kExitFatal;
        return;
    }
    bool archives = false;
    std::vector<std::string> below;
    for (const fs::directory_entry& e : it) {
        const std::string name = e.path().filename().string();
        const fs::file_status st = e.symlink_status(ec);
        if (ec) continue;
        if (fs::is_directory(st)) {
            if (name.front() != '.') below.push_back(name);
        } else if (zip_name(name) && !archives) {
            archives = fs::is_regular_file(e.status(ec)) && !ec;
        }
    }
    std::sort(below.begin(), below.end());
    if (archives) runs.push_back(folder);
    const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
    for (const std::string& name : below) collect_tree(prefix + name, runs, status);
}

// One run of the DOS program in the current folder, reported under `folder` into `report`;
// returns its exit status.
int run_here(const kelpot::Options& opts, const kelpot::ReportFile& report,
             const std::string& folder = ".") {
    kelpot::Run run;
    kelpot::use_report(report);
    kelpot::set_run_folder(folder);
    // A dry run reads the archives and says what the run would store; no screen, no command.
    if (opts.dry_run) return after_writes(kelpot::dry_run_here());
    // One run per folder: a second one would take the first one's work files and
    // descriptions for its own.
    if (kelpot::lock_folder() == kelpot::FolderLock::busy) {
        say("kelpot: another kelpot is running in this folder");
        return kelpot::kExitFatal;
    }
    auto fe = frontend::make_default_frontend();
    frontend::FrontEnd* front = fe.get();
    kelpot::Machine machine(std::move(fe), std::make_unique<pc::SteadyClock>());
    run.machine = &machine;
    // -y: MORE's pages (and any other question a command asks) are answered as `yes y |` would.
    if (opts.yes) machine.answer_children_with(pc::Key{'y', 0x15});
    // The PC as the options describe it: its console driver, its font, its colours.
    if (opts.ansi) machine.set_console_device(std::make_unique<pc::AnsiConsole>());
    machine.display.set_code_page(opts.code_page);
    machine.display.set_bright_backgrounds(opts.ice);
    kelpot::set_missing_description_action(kelpot::write_missing_description);
    take_interrupts(machine);
    int status = kelpot::kExitAllFound;
    try {
        // The script after start-up: the list, the extraction when the user goes on, the
        // closing stage.
        kelpot::run_program(opts.command_tail, [] {
            // Without an extractor every archive would get a placeholder calling it corrupt:
            // stop before the list stage deletes anything.
            if (!kelpot::extractor_found()) kelpot::end_without_extractor();
            if (kelpot::archive_list_stage()) {
                kelpot::note_extraction_started();
                kelpot::extract_descriptions();
            }
            kelpot::closing_stage();
        });
    } catch (const kelpot::ProgramEnd& end) {
        status = end.status;
    } catch (const std::exception& e) {
        give_interrupts_back();
        front->restore();
        say(std::string("kelpot: internal error: ") + e.what());
        return after_writes(kelpot::kExitFatal);
    }
    give_interrupts_back();
    front->restore();
    // Said once the screen is given back, so that nothing is drawn over them.
    for (const std::string& line : kelpot::end_notices()) say(line);
    if (const std::string notice = front->end_notice(); !notice.empty()) say(notice);
    const std::string summary = kelpot::run_summary(status);
    if (opts.extended && !opts.quiet && !summary.empty()) say(summary);
    return after_writes(status);
}

// A status that ends the remaining runs: the user cancelled (by a key or a signal).
bool cancelled(int status) {
    return status == kelpot::kExitCancelled || status == kelpot::kExitInterrupted || status > 128;
}

// The runs of several folders: an interrupt signal that reaches this process too (the
// terminal sends it to the whole job) lets the current run end its own way and starts no
// other.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): signal-handler state
volatile sig_atomic_t g_parent_interrupted = 0;
void on_parent_interrupt(int) { g_parent_interrupted = 1; }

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
int run_in(const std::string& folder, const kelpot::Options& opts,
           const kelpot::ReportFile& report) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        say("kelpot: cannot start the run in " + folder + ": " + std::strerror(errno));
        return kelpot::kExitFatal;
    }
    if (pid == 0) {
        if (::chdir(folder.c_str()) != 0) {
            say("kelpot: " + folder + ": " + std::strerror(errno));
            ::_exit(kelpot::kExitFatal);
        }
        const int status = run_here(opts, report, folder);
        std::fflush(nullptr);
        ::_exit(status);
    }
    const int ws = posix::wait_child(pid);
    if (ws < 0) return kelpot::kExitFatal;
    if (WIFEXITED(ws)) return WEXITSTATUS(ws);
    return 128 + WTERMSIG(ws);
}

}  // namespace

int main(int argc, char** argv) {
    const kelpot::ParsedCommandLine parsed = kelpot::parse_command_line(argc, argv);
    if (!parsed.error.empty()) {
        put(STDERR_FILENO, parsed.error);
        return kelpot::kExitUsage;
    }
    const kelpot::Options& opts = parsed.options;
    // These touch nothing: no terminal, no file, no command.
    if (opts.help || opts.version) {
        put(STDOUT_FILENO, opts.help ? kelpot::usage_text() : kelpot::version_text());
        return after_writes(kelpot::kExitAllFound);
    }
    if (!folders_exist(opts.folders)) return kelpot::kExitUsage;
    kelpot::ReportFile report;
    if (opts.report) {
        if (const std::string why = kelpot::open_report(*opts.report, report); !why.empty()) {
            say(why);
            return kelpot::kExitUsage;
        }
    }
    kelpot::set_options(opts);

    int status = kelpot::kExitAllFound;
    std::vector<std::string> runs = opts.folders;
    if (opts.recursive) {
        runs.clear();
        const std::vector<std::string> roots =
            opts.folders.empty() ? std::vector<std::string>{"."} : opts.folders;
        for (const std::string& root : roots) collect_tree(root, runs, status);
        if (runs.empty()) {
            if (!opts.quiet) say("kelpot: no folder with archives found");
            return after_writes(status);
        }
    } else if (runs.empty()) {
        return run_here(opts, report);
    }
    struct sigaction current {};
    ::sigaction(SIGINT, nullptr, &current);
    if (current.sa_handler != SIG_IGN) {
        struct sigaction sa {};
        sa.sa_handler = on_parent_interrupt;
        sigemptyset(&sa.sa_mask);
        ::sigaction(SIGINT, &sa, nullptr);
    }
    for (const std::string& folder : runs) {
        status = worse(status, run_in(folder, opts, report));
        if (cancelled(status)) break;
        if (g_parent_interrupted) {
            status = kelpot::kExitInterrupted;
            break;
        }
    }
    return status;
}
