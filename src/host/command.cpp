#include "host/command.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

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

// Child output onto the display at the cursor.
void show_output(const char* data, std::size_t n) {
    auto& d = machine().display;
    const auto fg = static_cast<std::uint8_t>(console().fg & 15);
    for (std::size_t i = 0; i < n; ++i) d.teletype(static_cast<std::uint8_t>(data[i]), fg);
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

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the child's input queue is full: the key is lost, as on a PC
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

std::string interpreter_path() {
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, "COMSPEC=", 8) == 0) return *e + 8;
    // Where kelpot's executable lies does not change while it runs: found once.
    static const std::string bundled = own_directory() + "/../libexec/kelpot/command";
    return bundled;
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
    // Not presented here: the wait below shows the screen at the display rate, so a
    // command that asks for a key has its question on the terminal within a frame.

    auto give_back = [&] {
        m.reset_key_sink();
        m.keyboard.set_hook(saved_hook);
        m.display.set_cursor_visible(false);
    };

    Spawned child = spawn_on_pty(pty, path, argv, environ);
    if (!child.ok()) {
        give_back();
        raise_error(child.error == ENOMEM || child.error == EAGAIN ? 7 : 5);
    }

    // The child reads the PC's keyboard: what waits in the type-ahead buffer is its input
    // first, then the keys typed while it runs. What it leaves unread comes back below.
    while (auto k = m.keyboard.take()) write_all(pty.master_fd(), frontend::encode_key(*k));
    m.set_key_sink([&](const pc::KeyPress& kp) {
        if (!kp.modifier_only) write_all(pty.master_fd(), frontend::encode_key(kp.key));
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
    // Keys the child never read go back into the type-ahead buffer, in order.
    const std::string unread = pty.drain_unread_input();
    if (!unread.empty()) {
        frontend::KeyDecoder decoder;
        std::vector<pc::KeyPress> keys;
        decoder.feed(unread, m.now(), keys);
        decoder.timeout(m.now() + frontend::kEscTimeout * 2, keys);
        for (const auto& k : keys)
            if (!k.modifier_only) m.keyboard.push_back(k.key);
    }
    take_cursor_from_display();
    if (console().row == 25) line_end();
    sync_hardware_cursor();
}

}  // namespace kelpot
