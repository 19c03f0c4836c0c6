// SPDX-License-Identifier: MIT
// Keys from the controlling terminal for the questions of DEL and MORE.
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "command/interpreter.hpp"
#include "posix/fd.hpp"
#include "posix/io.hpp"
#include "posix/signals.hpp"

namespace command {
namespace {

// While a key is awaited the terminal is in raw mode; a signal that ends the process then
// puts the saved settings back first.
// Signal-handler state: the terminal, its saved settings, whether they are to be put back,
// and the handlers.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): signal-handler state
int g_fd = -1;
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): signal-handler state
struct termios g_saved;
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): signal-handler state
volatile sig_atomic_t g_raw = 0;
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): signal-handler state
posix::EndSignals g_end_signals;

void on_signal(int sig) {
    if (g_raw) ::tcsetattr(g_fd, TCSANOW, &g_saved);
    g_end_signals.end_as_before(sig);
}

// The console: /dev/tty, or standard error when it is a terminal we may read.
struct ConsoleFd {
    posix::UniqueFd owned;  // /dev/tty, opened here
    int fd = -1;            // the console, owned or standard error
};

ConsoleFd open_console() {
    ConsoleFd c;
    c.owned.reset(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (c.owned)
        c.fd = c.owned.get();
    else if (::isatty(2) && (::fcntl(2, F_GETFL) & O_ACCMODE) != O_WRONLY)
        c.fd = 2;
    return c;
}

bool console_available() {
    const ConsoleFd c = open_console();
    struct termios t;
    return c.fd >= 0 && ::tcgetattr(c.fd, &t) == 0;
}

// Ctrl+Z ends console input, as on DOS: kelpot sends it when its own input has ended. From
// then on the console reads no key (`input_ended`, the console's own).
constexpr char kEndOfInput = 0x1A;

// Keys from a script (kelpot's standard input) are all meant to be read: none is thrown away
// as typed too early.
bool keys_from_script() {
    const char* v = std::getenv("KELPOT_KEYS");
    return v && std::strcmp(v, "stream") == 0;
}

std::optional<char> read_console_key(bool& input_ended, bool discard_waiting) {
    if (input_ended) return std::nullopt;
    if (keys_from_script()) discard_waiting = false;
    const ConsoleFd console = open_console();
    const int fd = console.fd;
    if (fd < 0) return std::nullopt;
    struct termios saved;
    if (::tcgetattr(fd, &saved) != 0) return std::nullopt;
    g_saved = saved;
    g_fd = fd;
    g_end_signals.install({SIGINT, SIGTERM, SIGHUP, SIGQUIT}, on_signal);

    struct termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    g_raw = 1;
    // Keys typed before the question are thrown away in the same step that sets raw mode, so
    // a key typed once raw mode shows is read, never flushed with them.
    ::tcsetattr(fd, discard_waiting ? TCSAFLUSH : TCSANOW, &raw);
    char c = 0;
    const ssize_t n = posix::read_some(fd, &c, 1);
    ::tcsetattr(fd, TCSANOW, &saved);
    g_raw = 0;
    g_end_signals.uninstall();
    if (n != 1) return std::nullopt;
    if (c == kEndOfInput) {
        input_ended = true;
        return std::nullopt;
    }
    return c;
}

}  // namespace

Console terminal_console() {
    // Shared by the copies of the console: one end of input ends them all.
    auto input_ended = std::make_shared<bool>(false);
    return Console{console_available, [input_ended](bool discard_waiting) {
                       return read_console_key(*input_ended, discard_waiting);
                   }};
}

}  // namespace command
