// SPDX-License-Identifier: MIT
#include "host/command.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "command/interpreter.hpp"
#include "command/messages.hpp"
#include "dos/folder_index.hpp"
#include "error/error.hpp"
#include "formats/formats.hpp"
#include "host/child.hpp"
#include "host/command_state.hpp"
#include "host/extractor.hpp"
#include "machine/machine.hpp"
#include "posix/io.hpp"
#include "run/run.hpp"
#include "screen/console.hpp"

// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): the C library's environment
extern char** environ;

namespace kelpot {

CommandState& command_state() { return made(run().commands); }

dos::Search folder_search() { return dos::Search(command_state().folder_index); }

UseFolderIndex::UseFolderIndex(dos::FolderIndex& index)
    : previous_(std::exchange(command_state().folder_index, index.usable() ? &index : nullptr)) {}

UseFolderIndex::~UseFolderIndex() { command_state().folder_index = previous_; }

namespace {

constexpr std::size_t kMaxCommandLine = 124;

// The pseudo-terminal children run on, opened at the first command and kept for the run.
Pty& run_pty() {
    std::unique_ptr<Pty>& pty = command_state().pty;
    if (!pty) pty = std::make_unique<Pty>();
    return *pty;
}

// kelpot's own folder: where its executable lies does not change while it runs.
const std::string& own_directory() {
    static const std::string dir = [] {
        std::array<char, PATH_MAX> buf{};
        const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
        if (n <= 0) return std::string(".");
        return std::filesystem::path(std::string(buf.data(), static_cast<std::size_t>(n)))
            .parent_path()
            .string();
    }();
    return dir;
}

// PATH with `dir` appended, unless it is in it already (in the user's place).
std::string with_folder(const std::string& path, const std::string& dir) {
    if (path.empty()) return dir;
    std::string_view rest = path;
    while (true) {
        const std::size_t colon = rest.find(':');
        if (rest.substr(0, colon) == dir) return path;
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return path + ":" + dir;
}

// The children's PATH worked out from this PATH value (null: none): kelpot's own folder
// after the user's, and with every format the other formats' bundled extractors after it.
std::string children_path_for(const char* path) {
    std::string children = with_folder(path != nullptr ? path : "", own_directory());
    if (all_formats()) children = with_folder(children, extractors_directory());
    return children;
}

// The run's cache, with what depends on PATH made again when PATH is not what it was.
CommandCache& command_cache() {
    CommandCache& c = command_state().cache;
    const char* path = std::getenv("PATH");
    const bool same = c.path_known && (path == nullptr ? !c.path_env.has_value()
                                                       : c.path_env && *c.path_env == path);
    if (!same) {
        c.path_known = true;
        c.path_env = path == nullptr ? std::nullopt : std::optional<std::string>(path);
        c.children_path = children_path_for(path);
        c.programs.clear();
        c.env_made = false;
    }
    return c;
}

// kelpot's folder, found at the run's first command: kelpot never changes it.
const std::string& run_folder(std::error_code& ec) {
    std::string& cwd = command_state().cache.cwd;
    if (cwd.empty()) cwd = std::filesystem::current_path(ec).string();
    return cwd;
}

// Where the interpreter's code finds a program named on a line, with the children's PATH;
// looked for once a run.
std::optional<std::string> find_program_once(std::string_view name) {
    CommandCache& c = command_cache();
    auto it = c.programs.find(std::string(name));
    if (it == c.programs.end())
        it = c.programs
                 .emplace(std::string(name), command::find_program(name, c.children_path.c_str()))
                 .first;
    return it->second;
}

// Whether a program found on PATH is the extractor kelpot brings along (the same file, under
// whatever name or link it was found by): that one runs inside kelpot.
bool is_bundled_extractor(const std::string& path) {
    CommandCache& c = command_state().cache;
    auto& known = c.bundled_extractor;
    if (auto it = known.find(path); it != known.end()) return it->second;
    const std::string bundled_path =
        c.bundled_extractor_path.empty() ? own_directory() + "/pkunzip" : c.bundled_extractor_path;
    struct stat found {};
    struct stat bundled {};
    const bool same = ::stat(path.c_str(), &found) == 0 && S_ISREG(found.st_mode) &&
                      ::stat(bundled_path.c_str(), &bundled) == 0 &&
                      found.st_dev == bundled.st_dev && found.st_ino == bundled.st_ino;
    known.emplace(path, same);
    return same;
}

// The bytes of keys written to the child's terminal that it has not read yet.
std::size_t unread_input(const Pty& pty) {
    int n = 0;
    if (::ioctl(pty.slave_fd(), FIONREAD, &n) != 0 || n < 0) return 0;
    return static_cast<std::size_t>(n);
}

// The children's environment: kelpot's own, with the children's PATH, and KELPOT_KEYS=stream
// when the keys come from a script, so the interpreter keeps keys given before it asks
// (a person's keys typed too early are thrown away; a script's are all meant to be read).
// Made once a run (again when PATH changes or the keys' source does).
char* const* child_environment(bool keys_stream) {
    CommandCache& c = command_cache();
    if (c.env_made && c.env_keys_stream == keys_stream) return c.envp.data();
    c.env_entries.clear();
    for (char** e = environ; e && *e; ++e) {
        if (std::strncmp(*e, "PATH=", 5) == 0 || std::strncmp(*e, "KELPOT_KEYS=", 12) == 0)
            continue;
        c.env_entries.emplace_back(*e);
    }
    c.env_entries.push_back("PATH=" + c.children_path);
    if (keys_stream) c.env_entries.emplace_back("KELPOT_KEYS=stream");
    c.envp.clear();
    for (auto& e : c.env_entries) c.envp.push_back(e.data());
    c.envp.push_back(nullptr);
    c.env_made = true;
    c.env_keys_stream = keys_stream;
    return c.envp.data();
}

// Calls `f` when it goes out of scope, however the scope is left.
template <class F>
class ScopeExit {
  public:
    explicit ScopeExit(F f) : f_(std::move(f)) {}
    ~ScopeExit() { f_(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

  private:
    F f_;
};

std::uint8_t output_colour() { return static_cast<std::uint8_t>(console().fg & 15); }

// How much of a program's output is kept for its result: its first lines.
constexpr std::size_t kKeptOutput = 4096;

// Child output onto the display at the cursor, through DOS's console device.
void show_output(const char* data, std::size_t n) {
    CommandState& state = command_state();
    if (state.capturing_program_output) {
        std::string& kept = state.last_program.output;
        kept.append(data, std::min(n, kKeptOutput - std::min(kKeptOutput, kept.size())));
    }
    if (state.output_unseen) return;
    auto& m = machine();
    auto& d = m.display;
    const auto fg = output_colour();
    for (std::size_t i = 0; i < n; ++i) {
        const auto byte = static_cast<std::uint8_t>(data[i]);
        m.console_write(std::string_view(&data[i], 1), fg);
        if (byte == '\n')
            state.output_line_open = false;
        else if (byte != '\r' && byte != '\b' && byte != '\a')
            state.output_line_open = d.cursor_col() != 0;  // column 0: the character wrapped
    }
}

// Reads what the master has; false once nothing more is there.
bool read_master(int master) {
    char buf[4096];
    const ssize_t n = posix::read_some(master, buf, sizeof buf);
    if (n <= 0) return false;
    show_output(buf, static_cast<std::size_t>(n));
    return true;
}

// A last line the command left without a line end gets one, exactly as if the command had
// printed CR LF: the line scrolls into the window in its order, instead of staying on row 25
// (which the window never scrolls) or being written over by the program's next line.
void end_open_output_line() {
    if (!command_state().output_line_open) return;
    machine().console_write("\r\n", output_colour());
    command_state().output_line_open = false;
}

}  // namespace

const ProgramResult& last_program_result() { return command_state().last_program; }
void clear_program_result() { command_state().last_program = ProgramResult{}; }

std::string extractors_directory() {
    return std::filesystem::path(own_directory() + "/" KELPOT_COMMAND_FROM_BINDIR)
        .lexically_normal()
        .parent_path()
        .append("bin")
        .string();
}

std::string children_path() {
    return run_built() ? command_cache().children_path : children_path_for(std::getenv("PATH"));
}

bool extractor_found() { return !extractor_path().empty(); }

std::string extractor_path() {
    // Found as the bundled interpreter finds a program named on a line. An interpreter
    // COMSPEC names finds programs on the same PATH: without one there, its every extraction
    // would fail and each old description be replaced by a placeholder.
    const std::string path = children_path();
    return command::find_program("PKUNZIP", path.c_str()).value_or(std::string());
}

namespace {

// The value of the first environment entry that begins exactly "COMSPEC=", or null.
const char* comspec() {
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, "COMSPEC=", 8) == 0) return *e + 8;
    return nullptr;
}

// The interpreter kelpot brings along. Where kelpot's executable lies does not change
// while it runs: found once a run.
const std::string& bundled_interpreter() {
    std::string& path = command_state().bundled_interpreter;
    if (path.empty()) path = own_directory() + "/" KELPOT_COMMAND_FROM_BINDIR;
    return path;
}

// Whether the bundled interpreter can be started at all: a line it would run is run in
// kelpot only where starting it would have worked (otherwise the line raises
// Error::illegal_function_call).
bool bundled_interpreter_present() {
    std::optional<bool>& present = command_state().bundled_interpreter_present;
    if (!present) present = ::access(bundled_interpreter().c_str(), X_OK) == 0;
    return *present;
}

// A program on the pseudo-terminal as the console's program: the display and the keyboard
// are handed over while it runs (its output lands at the cursor, keys typed go to it, those
// it never read come back afterwards). Returns 0, or the errno why it could not be started
// (the display and the keyboard are then as before).
int run_on_console(const std::string& path, const std::vector<std::string>& argv,
                   ChildStreams streams, const char* cwd) {
    auto& m = machine();
    Pty& pty = run_pty();

    // Hand the display and the keyboard over to the child.
    sync_hardware_cursor();
    const bool text_mode = console().mode == ScreenMode::Text;
    if (text_mode) m.display.set_cursor_visible(true);
    // Keys typed up to now still meet the keyboard hook (an Esc is caught, not passed on).
    m.pump();
    auto saved_hook = m.keyboard.hook();
    // A program that reads no keys leaves the hook in place: a cancellation stops it.
    const bool cancellable = command_state().program_cancellable;
    if (!cancellable) m.keyboard.clear_hook();
    // Not presented here: the wait below shows the screen at the display rate, so a
    // command that asks for a key has its question on the terminal within a frame.

    {
        // However this block is left (an exception from the wait included), the display and the
        // keyboard are given back.
        const ScopeExit give_back([&] {
            m.reset_key_sink();
            m.keyboard.set_hook(saved_hook);
            m.display.set_cursor_visible(false);
        });

        command_state().output_line_open = false;
        char* const* env = child_environment(m.frontend().keys_on_demand() || m.answers_children());
        command_state().program_status.reset();
        command_state().program_stopped = false;
        Spawned child = spawn_on_pty(pty, path, argv, env, streams, cwd,
                                     ChildLimits{command_state().program_file_limit});
        if (!child.ok()) return child.error;

        // The child reads the PC's keyboard: what waits in the type-ahead buffer is its input
        // first, then the keys typed while it runs. What it leaves unread comes back below.
        // A full input queue of the child loses the rest of a key, as on a PC.
        // A program that reads no keys is given none: they wait in the type-ahead buffer (a
        // flood of them costs no write to its terminal), as they would once it gave them back.
        if (!cancellable)
            m.hand_keys_to_child(
                [&](std::string_view bytes) {
                    return posix::write_all(pty.master_fd(), bytes).done;
                },
                [&] { return unread_input(pty); });

        command_state().last_program = ProgramResult{};
        command_state().capturing_program_output = true;
        bool exited = false;
        int status = 0;
        // The program is asked to end (SIGTERM, to it and whatever it started) when the run is
        // being cancelled, and made to (SIGKILL) if it has not within a moment.
        const auto cancel_asked = [] {
            bool (*asked)() = command_state().cancel_asked;
            return asked != nullptr && asked();
        };
        std::optional<pc::Nanos> kill_at;
        const std::function<bool()> stop_wait = [&] {
            return cancellable && !command_state().program_stopped && cancel_asked();
        };
        while (!exited) {
            std::array<pollfd, 2> fds{pollfd{pty.master_fd(), POLLIN, 0},
                                      pollfd{child.pidfd.get(), POLLIN, 0}};
            std::optional<pc::Nanos> deadline = kill_at;
            if (!child.pidfd) deadline = m.now() + std::chrono::milliseconds(10);
            if (child.pidfd) {
                m.wait(deadline, stop_wait, fds);
                if (fds[1].revents) exited = true;
            } else {
                // No pidfd on this kernel: look for the exit between short waits on the output.
                m.wait(deadline, stop_wait, std::span(fds.data(), 1));
                exited = ::waitpid(child.pid, &status, WNOHANG) == child.pid;
            }
            if (fds[0].revents & POLLIN) read_master(pty.master_fd());
            if (exited) break;
            if (stop_wait()) {
                command_state().program_stopped = true;
                ::kill(-child.pid, SIGTERM);
                kill_at = m.now() + std::chrono::milliseconds(200);
            } else if (kill_at && m.now() >= *kill_at) {
                ::kill(-child.pid, SIGKILL);
                kill_at.reset();
            }
        }
        if (child.pidfd) {
            status = reap(child.pid);
            child.pidfd.reset();
        }
        command_state().program_status = status;
        // Whatever the child wrote before it ended (the master is non-blocking).
        while (read_master(pty.master_fd())) {
        }
        command_state().capturing_program_output = false;
        command_state().last_program.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Keys the child never read go back where they came from, in order.
    if (!cancellable) m.take_keys_back(pty.drain_unread_input());
    return 0;
}

// The bundled extractor inside kelpot, leaving the record a child's run leaves: its wait
// status (a member past the file limit ends it as SIGXFSZ ends the child) and the start of
// what it said on the console, the in-memory file.
void run_extractor_inside(const std::vector<std::string>& argv, int out, int err,
                          int console_file) {
    command_state().program_status.reset();
    command_state().program_stopped = false;
    command_state().last_program = ProgramResult{};
    const off_t said_from = ::lseek(console_file, 0, SEEK_CUR);
    const int status = run_bundled_extractor(argv, out, err, command_state().program_file_limit,
                                             command_state().folder_index);
    command_state().program_status = status;
    command_state().last_program.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const off_t said_to = ::lseek(console_file, 0, SEEK_CUR);
    if (said_from >= 0 && said_to > said_from) {
        std::string& kept = command_state().last_program.output;
        kept.resize(
            std::min<std::size_t>(kKeptOutput, static_cast<std::size_t>(said_to - said_from)));
        kept.resize(posix::pread_all(console_file, kept.data(), kept.size(), said_from).done);
    }
}

// A line of the bundled interpreter that needs no interpreter process runs on the
// interpreter's own code inside kelpot: a built-in that needs no console (TYPE, REN, DEL of
// a named file, DIR; no redirection), or a lone program (PKUNZIP -e NAME FILE_ID.DIZ > NUL),
// which kelpot starts on the console itself after the interpreter's code has found it and
// opened its redirections. The same files are touched; what the interpreter's code writes
// (standard output and error alike, in the order written) lands on the display as it is
// written, as the child's output would have come through the pseudo-terminal; the
// in-memory file stands for the console's descriptors in the interpreter's eyes. One or
// two process starts per command saved.
// False when it could not be set up (the line is then run by a child).
bool run_inside(const command::ParsedLine& line) {
    posix::UniqueFd& file = command_state().console_file;
    if (!file) file.reset(::memfd_create("kelpot-console", MFD_CLOEXEC));
    const int console_file = file.get();
    if (console_file < 0 || ::lseek(console_file, 0, SEEK_SET) != 0) return false;
    auto& m = machine();
    // Keys typed up to now meet the keyboard hook, as before a child. A built-in reads
    // none, so the type-ahead buffer stays as it is, as the child would have left it.
    m.pump();
    sync_hardware_cursor();
    command_state().output_line_open = false;
    std::error_code ec;
    const std::filesystem::path cwd = run_folder(ec);
    if (ec) {
        // As the interpreter itself says it when it cannot find where it stands.
        const command::Message& msg = command::message(command::Msg::path_not_found);
        show_output(msg.text.data(), msg.text.size());
        show_output("\r\n", 2);
        return true;
    }
    const command::Console no_console{[] { return false; },
                                      [](bool) { return std::optional<char>{}; }};
    command::LineOptions options;
    // Programs are looked for where the interpreter, a child with the children's PATH,
    // would look for them, once a run.
    options.find_program = find_program_once;
    // The line's look-ups in kelpot's folder answer from the index a stage keeps, as kelpot's own
    // do.
    options.folder_index = command_state().folder_index;
    // The console's own descriptors in run_line's eyes (-1 for input, the in-memory file for
    // output) mean the pseudo-terminal to the program. The bundled extractor writes to the
    // in-memory file itself, in kelpot: what it says lands on the display with the rest.
    // What the interpreter's code shows lands on the display as it is written, a buffer at a
    // time: output of any size (a TYPE of a huge file) takes no more memory than one buffer.
    options.console_writer = [&m](std::string_view bytes) {
        show_output(bytes.data(), bytes.size());
        m.present();
    };
    options.run_program = [console_file](const std::string& path,
                                         const std::vector<std::string>& argv, int in, int out,
                                         int err, const std::filesystem::path& folder) {
        if (is_bundled_extractor(path)) {
            run_extractor_inside(argv, out, err, console_file);
            return 0;
        }
        const ChildStreams streams{in < 0 ? -1 : in, out == console_file ? -1 : out,
                                   err == console_file ? -1 : err};
        return run_on_console(path, argv, streams, folder.c_str());
    };
    try {
        command::run_line(line, cwd, -1, console_file, console_file, no_console, options);
    } catch (const std::filesystem::filesystem_error&) {
        // A folder the interpreter's code could not read (the child would have ended on
        // it): whatever the command got done stays done, what it wrote is still shown.
    }
    const off_t size = ::lseek(console_file, 0, SEEK_CUR);
    char buf[65536];
    for (off_t at = 0; at < size;) {
        const auto want = static_cast<std::size_t>(std::min<off_t>(size - at, sizeof buf));
        const posix::Transfer t = posix::pread_all(console_file, buf, want, at);
        if (t.done == 0) break;
        show_output(buf, t.done);
        at += static_cast<off_t>(t.done);
    }
    // The next line writes from the start again, and only what it writes is read; a big
    // output's pages are given back.
    if (size > (1 << 20) && ::ftruncate(console_file, 0) != 0) {
        // Kept at its size: still only what a line writes is read.
    }
    if (m.display.cursor_visible()) m.display.set_cursor_visible(false);
    return true;
}

// After the command: a last line left open is ended, the program's output position is
// where the command's output stopped, and never row 25.
void take_display_back() {
    machine().console_program_ended();
    end_open_output_line();
    take_cursor_from_display();
    if (console().row == 25) line_end();
    sync_hardware_cursor();
}

}  // namespace

std::string interpreter_path() {
    if (const char* named = comspec()) return named;
    return bundled_interpreter();
}

void run_command(std::string_view line) {
    if (line.size() > kMaxCommandLine) raise_error(Error::illegal_function_call);
    const char* named = comspec();
    if (named == nullptr && bundled_interpreter_present()) {
        // Parsed once: for its shape, then run on that parse.
        const command::ParsedLine parsed = command::parse_for_run(line);
        if (parsed.shape != command::LineShape::other && run_inside(parsed)) {
            take_display_back();
            return;
        }
    }
    const std::string path = named != nullptr ? std::string(named) : bundled_interpreter();
    if (const int err = run_on_console(path, {path, "/C", std::string(line)}, {}, nullptr);
        err != 0) {
        const Error number =
            err == ENOMEM || err == EAGAIN ? Error::out_of_memory : Error::illegal_function_call;
        // Said in the system's words if it ends the run: which interpreter would not start.
        throw BasicError{static_cast<int>(number), std::source_location::current(), err,
                         named != nullptr ? "COMSPEC=" + path : path};
    }
    take_display_back();
}

void run_command_unseen(std::string_view line) {
    command_state().output_unseen = true;
    try {
        run_command(line);
    } catch (...) {
        command_state().output_unseen = false;
        throw;
    }
    command_state().output_unseen = false;
}

}  // namespace kelpot
