#include "host/command.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "command/interpreter.hpp"
#include "command/messages.hpp"
#include "error/error.hpp"
#include "frontend/keys.hpp"
#include "host/child.hpp"
#include "screen/console.hpp"
#include "screen/machine.hpp"

extern char** environ;

namespace kelpot {

namespace {

constexpr std::size_t kMaxCommandLine = 124;

// The pseudo-terminal children run on, opened at the first command and kept for the run.
Pty& run_pty() {
    static std::unique_ptr<Pty> pty;
    if (!pty) pty = std::make_unique<Pty>();
    return *pty;
}

std::string own_directory() {
    std::array<char, PATH_MAX> buf{};
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return ".";
    return std::filesystem::path(std::string(buf.data(), static_cast<std::size_t>(n)))
        .parent_path()
        .string();
}

// Set while the child's output has text on the cursor's row that no line feed or wrap has
// ended yet: its last line is still open.
bool output_line_open = false;

std::uint8_t output_colour() { return static_cast<std::uint8_t>(console().fg & 15); }

// Child output onto the display at the cursor.
void show_output(const char* data, std::size_t n) {
    auto& d = machine().display;
    const auto fg = output_colour();
    for (std::size_t i = 0; i < n; ++i) {
        const auto byte = static_cast<std::uint8_t>(data[i]);
        d.teletype(byte, fg);
        if (byte == '\n')
            output_line_open = false;
        else if (byte != '\r' && byte != '\b' && byte != '\a')
            output_line_open = d.cursor_col() != 0;  // column 0: the character wrapped
    }
}

// Reads what the master has; false once nothing more is there.
bool read_master(int master) {
    char buf[4096];
    ssize_t n;
    do {
        n = ::read(master, buf, sizeof buf);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    show_output(buf, static_cast<std::size_t>(n));
    return true;
}

// A last line the command left without a line end gets one, exactly as if the command had
// printed CR LF: the line scrolls into the window in its order, instead of staying on row 25
// (which the window never scrolls) or being written over by the program's next line.
void end_open_output_line() {
    if (!output_line_open) return;
    auto& d = machine().display;
    d.teletype('\r', output_colour());
    d.teletype('\n', output_colour());
    output_line_open = false;
}

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the child's input queue is full: the key is lost, as on a PC
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// A key handed to the child: the press, how many bytes it took on the child's input, and
// whether it was typed while the child ran (the keyboard hook never saw it) or waited in
// the type-ahead buffer (the hook saw it when it was typed).
struct SentKey {
    pc::KeyPress press;
    std::size_t bytes;
    bool typed_meanwhile;
};

// Keys the child never read go back into the type-ahead buffer, in order. Those typed
// while it ran meet the keyboard hook now, so an Esc the child did not take cancels the
// run as one typed between commands does. The child reads its input from the front, so
// what is left is the tail of what was sent; when it is not (the child changed its
// terminal's modes), the bytes left are decoded instead.
void return_unread_keys(const std::string& unread, const std::vector<SentKey>& sent) {
    if (unread.empty()) return;
    auto& m = machine();
    std::size_t first = sent.size();
    std::size_t covered = 0;
    while (first > 0 && covered + sent[first - 1].bytes <= unread.size()) {
        covered += sent[first - 1].bytes;
        --first;
    }
    if (covered == unread.size()) {
        for (std::size_t i = first; i < sent.size(); ++i) {
            if (sent[i].typed_meanwhile)
                m.keyboard.give_back(sent[i].press);
            else
                m.keyboard.push_back(sent[i].press.key);
        }
        return;
    }
    frontend::KeyDecoder decoder;
    std::vector<pc::KeyPress> keys;
    decoder.feed(unread, m.now(), keys);
    decoder.timeout(m.now() + frontend::kEscTimeout * 2, keys);
    for (const auto& k : keys)
        if (!k.modifier_only) m.keyboard.push_back(k.key);
}

// The value of the first environment entry that begins exactly "COMSPEC=", or null.
const char* comspec() {
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, "COMSPEC=", 8) == 0) return *e + 8;
    return nullptr;
}

// The interpreter kelpot brings along. Where kelpot's executable lies does not change
// while it runs: found once.
const std::string& bundled_interpreter() {
    static const std::string path = own_directory() + "/" KELPOT_COMMAND_FROM_BINDIR;
    return path;
}

// Whether the bundled interpreter can be started at all: a line it would run is run in
// kelpot only where starting it would have worked (otherwise the line raises error 5).
bool bundled_interpreter_present() {
    static const bool present = ::access(bundled_interpreter().c_str(), X_OK) == 0;
    return present;
}

// A program on the pseudo-terminal as the console's program: the display and the keyboard
// are handed over while it runs (its output lands at the cursor, keys typed go to it, those
// it never read come back afterwards). Returns 0, or the errno why it could not be started
// (the display and the keyboard are then as before).
int run_on_console(const std::string& path, const std::vector<std::string>& argv, ChildStreams streams,
                   const char* cwd) {
    auto& m = machine();
    Pty& pty = run_pty();

    // Hand the display and the keyboard over to the child.
    sync_hardware_cursor();
    const bool text_mode = console().mode == ScreenMode::Text;
    if (text_mode) m.display.set_cursor_visible(true);
    // Keys typed up to now still meet the keyboard hook (an Esc is caught, not passed on).
    m.pump();
    auto saved_hook = m.keyboard.hook();
    m.keyboard.clear_hook();
    // Not presented here: the wait below shows the screen at the display rate, so a
    // command that asks for a key has its question on the terminal within a frame.

    auto give_back = [&] {
        m.reset_key_sink();
        m.keyboard.set_hook(saved_hook);
        m.display.set_cursor_visible(false);
    };

    output_line_open = false;
    Spawned child = spawn_on_pty(pty, path, argv, environ, streams, cwd);
    if (!child.ok()) {
        give_back();
        return child.error;
    }

    // The child reads the PC's keyboard: what waits in the type-ahead buffer is its input
    // first, then the keys typed while it runs. What it leaves unread comes back below.
    std::vector<SentKey> sent;
    auto send = [&](const pc::KeyPress& kp, bool typed_meanwhile) {
        const std::string bytes = frontend::encode_key(kp.key);
        write_all(pty.master_fd(), bytes);
        sent.push_back({kp, bytes.size(), typed_meanwhile});
    };
    while (auto k = m.keyboard.take()) send(pc::KeyPress{*k}, false);
    m.set_key_sink([&](const pc::KeyPress& kp) {
        if (!kp.modifier_only) send(kp, true);
    });

    bool exited = false;
    int status = 0;
    while (!exited) {
        std::array<pollfd, 2> fds{pollfd{pty.master_fd(), POLLIN, 0}, pollfd{child.pidfd, POLLIN, 0}};
        if (child.pidfd >= 0) {
            m.wait(std::nullopt, nullptr, fds);
            if (fds[1].revents) exited = true;
        } else {
            // No pidfd on this kernel: look for the exit between short waits on the output.
            m.wait(m.now() + std::chrono::milliseconds(10), nullptr, std::span(fds.data(), 1));
            exited = ::waitpid(child.pid, &status, WNOHANG) == child.pid;
        }
        if (fds[0].revents & POLLIN) read_master(pty.master_fd());
    }
    if (child.pidfd >= 0) {
        reap(child.pid);
        ::close(child.pidfd);
    }
    // Whatever the child wrote before it ended (the master is non-blocking).
    while (read_master(pty.master_fd())) {
    }

    give_back();
    return_unread_keys(pty.drain_unread_input(), sent);
    return 0;
}

// A line of the bundled interpreter that needs no interpreter process runs on the
// interpreter's own code inside kelpot: a built-in that needs no console (TYPE, REN, DEL of
// a named file, DIR; no redirection), or a lone program (PKUNZIP -e NAME FILE_ID.DIZ > NUL),
// which kelpot starts on the console itself after the interpreter's code has found it and
// opened its redirections. The same files are touched; what the interpreter's code writes
// (standard output and error alike, in the order written) collects in an in-memory file
// and then lands on the display as the child's output would have come through the
// pseudo-terminal. One or two process starts per command saved.
// False when it could not be set up (the line is then run by a child).
bool run_inside(std::string_view line) {
    static const int console_file = ::memfd_create("kelpot-console", MFD_CLOEXEC);
    if (console_file < 0 || ::lseek(console_file, 0, SEEK_SET) != 0) return false;
    auto& m = machine();
    // Keys typed up to now meet the keyboard hook, as before a child. A built-in reads
    // none, so the type-ahead buffer stays as it is, as the child would have left it.
    m.pump();
    sync_hardware_cursor();
    output_line_open = false;
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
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
    // The console's own descriptors in run_line's eyes (-1 for input, the in-memory file for
    // output) mean the pseudo-terminal to the program.
    options.run_program = [](const std::string& path, const std::vector<std::string>& argv, int in,
                             int out, int err, const std::filesystem::path& folder) {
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
        const ssize_t n = ::pread(console_file, buf, want, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        show_output(buf, static_cast<std::size_t>(n));
        at += n;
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
    if (line.size() > kMaxCommandLine) raise_error(5);
    if (comspec() == nullptr && bundled_interpreter_present() &&
        command::line_shape(line) != command::LineShape::other && run_inside(line)) {
        take_display_back();
        return;
    }
    const std::string path = interpreter_path();
    if (const int err = run_on_console(path, {path, "/C", std::string(line)}, {}, nullptr); err != 0)
        raise_error(err == ENOMEM || err == EAGAIN ? 7 : 5);
    take_display_back();
}

}  // namespace kelpot
