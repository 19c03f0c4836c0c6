#include "host/command.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "error/error.hpp"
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

// The bytes of keys written to the child's terminal that it has not read yet.
std::size_t unread_input(const Pty& pty) {
    int n = 0;
    if (::ioctl(pty.slave_fd(), FIONREAD, &n) != 0 || n < 0) return 0;
    return static_cast<std::size_t>(n);
}

// The children's environment: kelpot's own, with the children's PATH, and KELPOT_KEYS=stream
// when the keys come from a script, so the interpreter keeps keys given before it asks
// (a person's keys typed too early are thrown away; a script's are all meant to be read).
struct ChildEnvironment {
    std::vector<std::string> entries;
    std::vector<char*> pointers;
};

ChildEnvironment child_environment(bool keys_stream) {
    ChildEnvironment env;
    for (char** e = environ; e && *e; ++e) {
        if (std::strncmp(*e, "PATH=", 5) == 0 || std::strncmp(*e, "KELPOT_KEYS=", 12) == 0) continue;
        env.entries.emplace_back(*e);
    }
    env.entries.push_back("PATH=" + children_path());
    if (keys_stream) env.entries.emplace_back("KELPOT_KEYS=stream");
    for (auto& e : env.entries) env.pointers.push_back(e.data());
    env.pointers.push_back(nullptr);
    return env;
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
    const ssize_t n = ::read(master, buf, sizeof buf);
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

}  // namespace

std::string children_path() {
    const std::string bin = own_directory();
    const char* path = std::getenv("PATH");
    if (path == nullptr || *path == '\0') return bin;
    std::string_view rest = path;
    while (true) {
        const std::size_t colon = rest.find(':');
        if (rest.substr(0, colon) == bin) return path;  // already there, in the user's place
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::string(path) + ":" + bin;
}

bool extractor_found() {
    // Another interpreter has its own ways of finding programs.
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, "COMSPEC=", 8) == 0) return true;
    // The names the bundled interpreter tries for PKUNZIP, in the folders it searches.
    static constexpr const char* kNames[] = {"PKUNZIP", "pkunzip", "PKUNZIP.exe",
                                             "PKUNZIP.com", "pkunzip.exe", "pkunzip.com"};
    const std::string path = children_path();
    std::string_view rest = path;
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string dir(rest.substr(0, colon));
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        if (dir.empty() || dir.front() != '/') continue;  // never the current folder
        for (const char* name : kNames) {
            const std::string full = dir + "/" + name;
            struct stat st;
            if (::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(full.c_str(), X_OK) == 0)
                return true;
        }
    }
    return false;
}

std::string interpreter_path() {
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, "COMSPEC=", 8) == 0) return *e + 8;
    return own_directory() + "/" KELPOT_COMMAND_FROM_BINDIR;
}

void run_command(std::string_view line) {
    if (line.size() > kMaxCommandLine) raise_error(5);
    auto& m = machine();
    Pty& pty = run_pty();
    const std::string path = interpreter_path();
    const std::vector<std::string> argv = {path, "/C", std::string(line)};

    // Hand the display and the keyboard over to the child.
    sync_hardware_cursor();
    const bool text_mode = console().mode == ScreenMode::Text;
    if (text_mode) m.display.set_cursor_visible(true);
    // Keys typed up to now still meet the keyboard hook (an Esc is caught, not passed on).
    m.pump();
    auto saved_hook = m.keyboard.hook();
    m.keyboard.clear_hook();
    m.present(true);

    auto give_back = [&] {
        m.reset_key_sink();
        m.keyboard.set_hook(saved_hook);
        m.display.set_cursor_visible(false);
    };

    output_line_open = false;
    const ChildEnvironment env = child_environment(m.frontend().keys_on_demand());
    Spawned child = spawn_on_pty(pty, path, argv, env.pointers.data());
    if (!child.ok()) {
        give_back();
        raise_error(child.error == ENOMEM || child.error == EAGAIN ? 7 : 5);
    }

    // The child reads the PC's keyboard: what waits in the type-ahead buffer is its input
    // first, then the keys typed while it runs. What it leaves unread comes back below.
    m.hand_keys_to_child([&](std::string_view bytes) { write_all(pty.master_fd(), bytes); },
                         [&] { return unread_input(pty); });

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
    // Whatever the child wrote before it ended.
    for (;;) {
        pollfd p{pty.master_fd(), POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN) || !read_master(pty.master_fd())) break;
    }

    give_back();
    // Keys the child never read go back where they came from, in order.
    m.take_keys_back(pty.drain_unread_input());
    end_open_output_line();
    take_cursor_from_display();
    if (console().row == 25) line_end();
    sync_hardware_cursor();
    m.present(false);
}

}  // namespace kelpot
