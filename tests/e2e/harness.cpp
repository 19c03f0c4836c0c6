// SPDX-License-Identifier: MIT
#include "harness.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "text/utf8.hpp"

// Runs a program on a pseudo-terminal, feeds its output to a libvterm screen, and lets a test
// type, wait and inspect what is shown. The constructor prepares pty and VTerm before it forks;
// afterwards the waits loop over pump_once, which reads output, writes back the VTerm's replies
// and notices the child's end. Output passes through feed, which keeps the raw bytes and updates
// the screen, so queries reflect what has been pumped so far. The remaining functions provide
// temporary folders, archives packed by external tools, and shell commands run under a time limit.
extern char** environ;

namespace e2e {

namespace fs = std::filesystem;

namespace {

// Reads errno when called, so it must follow the failed call directly; spawn first sets errno to
// the value its child reported.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Code points in a UTF-8 string (each one cell wide, as everything kelpot shows is).
std::size_t utf8_length(std::string_view s) {
    std::size_t n = 0;
    // Continuation bytes have the form 10xxxxxx, so counting the others counts code points: "é" is
    // C3 A9 and adds 1.
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

int poll_timeout(std::optional<Clock::time_point> deadline) {
    // A negative timeout makes poll block until something happens.
    if (!deadline) return -1;
    const auto left = *deadline - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    // Rounded up: with 0.4 ms left, rounding down would give 0 and the caller would spin until the
    // deadline.
    return static_cast<int>(std::chrono::ceil<milliseconds>(left).count());
}

}  // namespace

std::string shell_output(const std::string& command_line) {
    // Under timeout(1): a command that hangs is killed after a minute.
    const std::string bounded = "timeout -k 5 60 sh -c " + shell_quote(command_line);
    // The command's exit status is dropped by pclose here, and a failed popen gives an empty
    // string, just like a command that printed nothing.
    std::unique_ptr<FILE, int (*)(FILE*)> p(::popen(bounded.c_str(), "r"), ::pclose);
    std::string out;
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p.get())) > 0) out.append(buf, n);
    return out;
}

std::string shell_quote(std::string_view s) {
    std::string out = "'";
    for (char c : s) {
        // A single quote cannot be escaped inside single quotes, so the string is closed, an
        // escaped quote added and the string reopened: it's becomes 'it'\''s'.
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::string to_string(Rgb c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.r, c.g, c.b);
    return buf;
}

std::string to_string(const ExitStatus& s) {
    if (s.exited) return "exit status " + std::to_string(s.code);
    return std::string("signal ") + std::to_string(s.signal) + " (" + ::strsignal(s.signal) + ")";
}

std::ostream& operator<<(std::ostream& os, const ExitStatus& s) { return os << to_string(s); }

// The C callbacks of the VTerm, forwarding to the Terminal.
struct VTermHooks {
    static void output(const char* s, std::size_t len, void* user) {
        // Called from within vterm_input_write, so the answer is just queued; flush_replies writes
        // it once the input has been taken in.
        static_cast<Terminal*>(user)->replies_.append(s, len);
    }
    static int settermprop(VTermProp prop, VTermValue* val, void* user) {
        if (prop == VTERM_PROP_CURSORVISIBLE)
            static_cast<Terminal*>(user)->cursor_visible_ = val->boolean;
        return 1;
    }
};

Terminal::Terminal(Options o) : rows_(o.rows), cols_(o.cols) {
    // O_NOCTTY keeps the pty from becoming the test process's own controlling terminal, and
    // O_CLOEXEC keeps the master out of the started program.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) fail("posix_openpt");
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) fail("grantpt/unlockpt");
    char name[128];
    if (::ptsname_r(master_, name, sizeof name) != 0) fail("ptsname_r");
    // While this descriptor is open, the master does not report a hangup when the child exits, so
    // the end has to be noticed through the pidfd or waitpid.
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) fail(std::string("open ") + name);
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows_);
    ws.ws_col = static_cast<unsigned short>(cols_);
    // Set before the fork, so the program's first size query already gets the right answer.
    if (::ioctl(master_, TIOCSWINSZ, &ws) != 0) fail("TIOCSWINSZ");
    if (::tcgetattr(slave_, &termios_before_) != 0) fail("tcgetattr");
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);

    vt_ = vterm_new(rows_, cols_);
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, &VTermHooks::output, this);
    screen_ = vterm_obtain_screen(vt_);
    // libvterm keeps the pointer to this table, not a copy, so the table must outlive the
    // Terminal; it holds no per-object state, since that comes through the user pointer.
    static const VTermScreenCallbacks callbacks = [] {
        VTermScreenCallbacks c{};
        c.settermprop = &VTermHooks::settermprop;
        return c;
    }();
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    // Without this libvterm has no alternate buffer, and a full-screen program would draw over the
    // normal screen.
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);

    // The destructor does not run for an object whose constructor throws, so a failure from here
    // on has to release these resources itself.
    try {
        // The master is non-blocking and there is one write, so the text must fit the terminal's
        // input queue at once; a short write counts as failure.
        if (!o.typed_ahead.empty() &&
            ::write(master_, o.typed_ahead.data(), o.typed_ahead.size()) !=
                static_cast<ssize_t>(o.typed_ahead.size()))
            fail("typing ahead");
        spawn(o);
    } catch (...) {
        vterm_free(vt_);
        ::close(master_);
        ::close(slave_);
        throw;
    }
}

Terminal::~Terminal() {
    // Once status_ is set the child has been reaped and its pid may be reused. The check on pid_
    // matters too: kill with -1 would signal every process this user may signal.
    if (!status_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        reap(true);
    }
    if (pidfd_ >= 0) ::close(pidfd_);
    ::close(master_);
    ::close(slave_);
    vterm_free(vt_);
}

void Terminal::spawn(const Options& o) {
    if (o.argv.empty()) throw std::runtime_error("no program given");

    // Everything the child needs is built before the fork.
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) {
        std::string_view kv(*e);
        const std::string key(kv.substr(0, kv.find('=')));
        bool drop = false;
        for (const auto& u : o.unset) drop = drop || u == key;
        // Inherited variables that o.env sets are dropped first, so the child does not get two
        // entries of one name. A name in both unset and env ends up set.
        for (const auto& [k, v] : o.env) drop = drop || k == key;
        if (!drop) env_strings.emplace_back(kv);
    }
    for (const auto& [k, v] : o.env) env_strings.push_back(k + "=" + v);
    std::vector<char*> envp, argv;
    // The pointers are taken once the vector is complete; adding a string later could move the
    // others and leave these dangling.
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = o.argv;
    // execve wants mutable char pointers, hence the copy of o.argv.
    for (auto& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    char slave_name[128];
    if (::ptsname_r(master_, slave_name, sizeof slave_name) != 0) fail("ptsname_r");
    const std::string cwd = o.cwd.string();
    const std::string in = o.stdin_file ? o.stdin_file->string() : "";
    const std::string out = o.stdout_file ? o.stdout_file->string() : "";
    const std::string err = o.stderr_file ? o.stderr_file->string() : "";

    int errpipe[2];
    // With O_CLOEXEC a successful execve closes the child's write end and the parent reads end of
    // file; a failed step sends two ints instead, the step number and errno.
    if (::pipe2(errpipe, O_CLOEXEC) != 0) fail("pipe2");
    pid_ = ::fork();
    if (pid_ < 0) fail("fork");
    if (pid_ == 0) {
        // The child: default signal handling (a test runner may ignore or block some),
        // a session of its own with the slave as its controlling terminal.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // Ignored signals stay ignored across execve, so they are reset here by hand.
        for (int sig = 1; sig < NSIG; ++sig)
            if (sig != SIGKILL && sig != SIGSTOP) ::signal(sig, SIG_DFL);
        const rlimit no_core{0, 0};  // a test that ends a program with SIGQUIT leaves no core file
        ::setrlimit(RLIMIT_CORE, &no_core);
        // Index into the parent's steps table below; the two must stay in the same order.
        int step = 0;
        // Leaves with _exit, so that the copies of the test process's stdio buffers are not
        // flushed a second time and its exit handlers do not run here.
        auto die = [&] {
            const int e[2] = {step, errno};
            (void)!::write(errpipe[1], e, sizeof e);
            ::_exit(127);
        };
        // Has to come before TIOCSCTTY, since just a session leader without a terminal can acquire
        // one.
        if (::setsid() < 0) die();
        step = 1;
        const int s = ::open(slave_name, O_RDWR);
        if (s < 0 || ::ioctl(s, TIOCSCTTY, 0) != 0) die();
        step = 2;
        auto stream = [&](int target, const std::string& file, int flags) {
            int fd = s;
            if (!file.empty()) fd = ::open(file.c_str(), flags, 0644);
            if (fd < 0 || ::dup2(fd, target) < 0) die();
            // When open happened to return the target number itself, closing it would close the
            // stream just set up.
            if (fd != s && fd != target) ::close(fd);
        };
        stream(0, in, O_RDONLY);
        stream(1, out, O_WRONLY | O_CREAT | O_TRUNC);
        stream(2, err, O_WRONLY | O_CREAT | O_TRUNC);
        // A number of 2 or below is one of the standard streams and has to stay open.
        if (s > 2) ::close(s);
        step = 3;
        // Done after the redirections, so relative stream files resolve against the test process's
        // folder, while a relative argv[0] resolves against the new one.
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) die();
        step = 4;
        ::execve(argv[0], argv.data(), envp.data());
        die();
    }
    ::close(errpipe[1]);
    int e[2];
    // Blocks until the child has executed the program or failed, so the constructor returns with
    // the program really started. The parent's write end had to be closed first, or end of file
    // would not arrive.
    const ssize_t n = ::read(errpipe[0], e, sizeof e);
    ::close(errpipe[0]);
    if (n == static_cast<ssize_t>(sizeof e)) {
        reap(true);
        static const char* const steps[] = {"setsid", "controlling terminal", "standard streams",
                                            "chdir", "execve"};
        // For example {4, ENOENT} becomes "starting <argv[0]>: execve: No such file or directory".
        errno = e[1];
        fail(std::string("starting ") + o.argv[0] + ": " + steps[e[0]]);
    }
    // If the kernel refuses, this is -1 and pump_once falls back to asking waitpid at short
    // intervals.
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
}

void Terminal::reap(bool block) {
    // The status is recorded once; a second waitpid on a reaped pid would fail.
    if (status_) return;
    int st = 0;
    pid_t r;
    do r = ::waitpid(pid_, &st, block ? 0 : WNOHANG);
    while (r < 0 && errno == EINTR);
    // With WNOHANG, 0 means that the child is still running, and status_ stays empty.
    if (r != pid_) return;
    if (WIFEXITED(st))
        status_ = exit_code(WEXITSTATUS(st));
    else if (WIFSIGNALED(st))
        status_ = killed_by(WTERMSIG(st));
}

void Terminal::feed(const char* data, std::size_t n) {
    // Appended as a whole before the slices, so a watcher that looks at output() may see bytes the
    // screen does not show yet.
    output_.append(data, n);
    if (!watcher_) {
        vterm_input_write(vt_, data, n);
    } else {
        // In small slices, so that the watcher sees a screen that one read took in and
        // replaced at once.
        constexpr std::size_t kSlice = 256;
        // 600 bytes go in as 256, 256 and 88, with three calls of the watcher. A slice may end
        // inside an escape sequence, as libvterm keeps its parser state between writes.
        for (std::size_t at = 0; at < n; at += kSlice) {
            vterm_input_write(vt_, data + at, std::min(kSlice, n - at));
            watcher_();
        }
    }
    flush_replies();
}

void Terminal::flush_replies() {
    while (!replies_.empty()) {
        const ssize_t n = ::write(master_, replies_.data(), replies_.size());
        if (n <= 0) return;  // full: the rest goes with the next pump
        replies_.erase(0, static_cast<std::size_t>(n));
    }
}

bool Terminal::pump_once(std::optional<Clock::time_point> deadline) {
    pollfd fds[2] = {{master_, POLLIN, 0}, {pidfd_, POLLIN, 0}};
    // A pidfd stays readable after the child's end, so it is left out once the status is known;
    // otherwise poll would return at once each time.
    nfds_t nfds = (status_ || pidfd_ < 0) ? 1 : 2;
    // Asked for just while replies are pending, because a master with room is writable and would
    // wake poll constantly.
    if (!replies_.empty()) fds[0].events |= POLLOUT;
    int timeout = poll_timeout(deadline);
    if (!status_ && pidfd_ < 0 && (timeout < 0 || timeout > 20))
        timeout = 20;  // no pidfd: look now and then
    const int r = ::poll(fds, nfds, timeout);
    if (r < 0) {
        // Reported as activity, so that callers loop and recompute their timeout.
        if (errno == EINTR) return true;
        fail("poll");
    }
    bool any = false;
    if (fds[0].revents & POLLOUT) flush_replies();
    if (fds[0].revents & (POLLIN | POLLHUP)) {
        char buf[65536];
        // Reads until the non-blocking master has nothing more, so one pump takes in a whole burst
        // of output.
        for (;;) {
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) break;
            feed(buf, static_cast<std::size_t>(n));
            any = true;
        }
    }
    if (nfds == 2 && (fds[1].revents & POLLIN)) {
        reap(false);
        any = true;
    } else if (pidfd_ < 0) {
        reap(false);
    }
    return any || r > 0;
}

// A deadline of now gives poll a timeout of 0, so the loop stops at the first look that finds
// nothing. Callers use it once status_ is set.
void Terminal::drain() {
    // The output written before the end is all in the pty's buffer by now.
    while (pump_once(Clock::now())) {
    }
}

void Terminal::pump_for(Clock::duration d) {
    const auto deadline = Clock::now() + d;
    while (Clock::now() < deadline) pump_once(deadline);
}

bool Terminal::wait_for(const std::function<bool()>& pred, Clock::duration timeout,
                        std::string_view what) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Tested before the status and the deadline, so a condition that holds already succeeds
        // even with a zero timeout or an ended program.
        if (pred()) return true;
        if (status_) {
            // The last output may have arrived together with the exit, so it is taken in and the
            // predicate gets one more chance.
            drain();
            if (pred()) return true;
            std::cerr << "e2e: the program ended (" << to_string(*status_) << ") before " << what
                      << "\n"
                      << dump();
            return false;
        }
        if (Clock::now() >= deadline) {
            std::cerr << "e2e: timed out after "
                      << std::chrono::duration_cast<milliseconds>(timeout).count()
                      << " ms waiting for " << what << "\n"
                      << dump();
            return false;
        }
        pump_once(deadline);
    }
}

bool Terminal::wait_for_text(std::string_view utf8, Clock::duration timeout) {
    return wait_for([&] { return text_on_screen(utf8); }, timeout, "\"" + std::string(utf8) + "\"");
}

bool Terminal::wait_for_text_at(int row, int col, std::string_view utf8, Clock::duration timeout) {
    const int len = static_cast<int>(utf8_length(utf8));
    // Compares exactly as many cells as the text has code points, so whatever follows it in the
    // row does not matter.
    return wait_for([&] { return text_at(row, col, len) == utf8; }, timeout,
                    "\"" + std::string(utf8) + "\" at row " + std::to_string(row) + ", column " +
                        std::to_string(col));
}

void Terminal::send(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(master_, bytes.data(), bytes.size());
        if (n > 0) {
            // A write may take part of the bytes; the loop goes on with the rest.
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) fail("write to the terminal");
        // The program is not reading: keep its output moving until it does.
        pollfd p{master_, POLLOUT | POLLIN, 0};
        ::poll(&p, 1, 50);
        // Taking output here avoids a deadlock: a program blocked on a full output buffer would
        // not get round to reading its input.
        if (p.revents & POLLIN) pump_once(Clock::now());
    }
}

void Terminal::send_esc(Clock::duration pause) {
    send(keys::esc);
    pump_for(pause);
}

std::optional<ExitStatus> Terminal::wait_exit(Clock::duration timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!status_ && Clock::now() < deadline) pump_once(deadline);
    // The status stays set, so a later call returns it again without waiting.
    if (status_) {
        drain();
    } else {
        std::cerr << "e2e: the program did not end within "
                  << std::chrono::duration_cast<milliseconds>(timeout).count() << " ms\n"
                  << dump();
    }
    return status_;
}

void Terminal::kill(int sig) {
    // After the child has been reaped its pid could belong to another process, so nothing is sent.
    if (!status_) ::kill(pid_, sig);
}

termios Terminal::termios_now() const {
    termios t{};
    if (::tcgetattr(slave_, &t) != 0) fail("tcgetattr");
    return t;
}

std::string Terminal::termios_difference() const {
    const termios a = termios_before_, b = termios_now();
    std::ostringstream out;
    auto flags = [&](const char* name, tcflag_t x, tcflag_t y) {
        // Flags are printed in octal, then the stream goes back to decimal for the c_cc values:
        // 035 against 025 gives "c_lflag 035 -> 025; ".
        if (x != y) out << name << " 0" << std::oct << x << " -> 0" << y << std::dec << "; ";
    };
    flags("c_iflag", a.c_iflag, b.c_iflag);
    flags("c_oflag", a.c_oflag, b.c_oflag);
    flags("c_cflag", a.c_cflag, b.c_cflag);
    flags("c_lflag", a.c_lflag, b.c_lflag);
    for (int i = 0; i < NCCS; ++i)
        if (a.c_cc[i] != b.c_cc[i])
            out << "c_cc[" << i << "] " << int(a.c_cc[i]) << " -> " << int(b.c_cc[i]) << "; ";
    return out.str();
}

Cell Terminal::cell(int row, int col) const {
    VTermScreenCell c{};
    Cell out;
    // A position off the screen yields a blank cell with both colours 0,0,0 instead of an error.
    if (row < 1 || row > rows_ || col < 1 || col > cols_) return out;
    vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &c);
    if (c.chars[0] != 0 && c.chars[0] != 0xFFFFFFFFu) out.ch = static_cast<char32_t>(c.chars[0]);
    VTermColor fg = c.fg, bg = c.bg;
    // A colour may be a palette index or a default, so it has to be converted before its rgb
    // fields mean anything.
    vterm_screen_convert_color_to_rgb(screen_, &fg);
    vterm_screen_convert_color_to_rgb(screen_, &bg);
    out.fg = {fg.rgb.red, fg.rgb.green, fg.rgb.blue};
    out.bg = {bg.rgb.red, bg.rgb.green, bg.rgb.blue};
    if (c.attrs.reverse) std::swap(out.fg, out.bg);
    return out;
}

std::string Terminal::text_at(int row, int col, int len) const {
    std::string out;
    // Cells beyond the edges are skipped, so the result can be shorter than len: on 80 columns,
    // five cells from column 78 give the three of 78 to 80.
    for (int c = col; c < col + len && c <= cols_; ++c) {
        VTermScreenCell cell{};
        if (row < 1 || row > rows_ || c < 1) continue;
        vterm_screen_get_cell(screen_, VTermPos{row - 1, c - 1}, &cell);
        if (cell.chars[0] == 0xFFFFFFFFu) continue;  // the right half of a wide character
        // An empty cell becomes a space, which keeps later text at its column; find_text relies on
        // that.
        if (cell.chars[0] == 0) {
            out += ' ';
            continue;
        }
        // A cell can hold a base character followed by combining ones; the list ends at the first
        // 0.
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i)
            text::append_utf8(out, static_cast<char32_t>(cell.chars[i]));
    }
    return out;
}

std::string Terminal::row_text(int row) const { return text_at(row, 1, cols_); }

bool Terminal::pen_is_default() const {
    VTermState* state = vterm_obtain_state(vt_);
    VTermValue v{};
    vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &v);
    if (!VTERM_COLOR_IS_DEFAULT_FG(&v.color)) return false;
    vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &v);
    if (!VTERM_COLOR_IS_DEFAULT_BG(&v.color)) return false;
    for (VTermAttr a :
         {VTERM_ATTR_BOLD, VTERM_ATTR_UNDERLINE, VTERM_ATTR_REVERSE, VTERM_ATTR_BLINK}) {
        // VTermValue is a union, so what the colour queries left in it is cleared before it is
        // read as a number.
        v = VTermValue{};
        vterm_state_get_penattr(state, a, &v);
        if (v.number != 0) return false;
    }
    return true;
}

std::pair<int, int> Terminal::cursor() const {
    VTermPos p{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
    return {p.row + 1, p.col + 1};
}

std::optional<std::pair<int, int>> Terminal::find_text(std::string_view utf8) const {
    for (int r = 1; r <= rows_; ++r) {
        const std::string t = row_text(r);
        const auto at = t.find(utf8);
        // The match is a byte offset and is turned into a column: in "é x" the x is at byte 3, two
        // code points come before it, so its column is 3. The topmost row wins, then the leftmost
        // match.
        if (at != std::string::npos)
            return std::pair{r,
                             static_cast<int>(utf8_length(std::string_view(t).substr(0, at))) + 1};
    }
    return std::nullopt;
}

bool Terminal::text_on_screen(std::string_view utf8) const { return find_text(utf8).has_value(); }

std::string Terminal::dump() const {
    std::ostringstream out;
    const auto [cr, cc] = cursor();
    out << "---- screen " << rows_ << "x" << cols_ << ", cursor at row " << cr << ", column " << cc
        << (cursor_visible_ ? " (visible)" : " (hidden)");
    if (status_) out << ", " << to_string(*status_);
    out << "\n";
    for (int r = 1; r <= rows_; ++r) {
        std::string t = row_text(r);
        while (!t.empty() && t.back() == ' ') t.pop_back();
        char num[16];
        std::snprintf(num, sizeof num, "%2d|", r);
        out << num << t << "\n";
    }
    out << "----\n";
    return out.str();
}

// --- fixtures

TempDir::TempDir(std::string_view tag, bool may_keep) : may_keep_(may_keep) {
    const char* base = std::getenv("TMPDIR");
    std::string templ =
        std::string(base && *base ? base : "/tmp") + "/" + std::string(tag) + "-XXXXXX";
    // mkdtemp replaces the X's in place, so templ holds the real name afterwards.
    if (!::mkdtemp(templ.data())) fail("mkdtemp " + templ);
    path_ = templ;
}

TempDir::~TempDir() {
    if (may_keep_ && std::getenv("KELPOT_E2E_KEEP")) {
        std::cerr << "e2e: kept " << path_ << "\n";
        return;
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

fs::path binary_dir() {
    const char* env = std::getenv("KELPOT_BINARY_DIR");
    return env && *env ? fs::path(env) : fs::path(KELPOT_BINARY_DIR);
}
fs::path kelpot_binary() { return binary_dir() / KELPOT_BUILD_BINDIR_REL / "kelpot"; }
fs::path pkunzip_binary() { return binary_dir() / KELPOT_BUILD_BINDIR_REL / "pkunzip"; }
fs::path command_binary() { return binary_dir() / KELPOT_BUILD_COMMAND_REL; }

bool binaries_present(std::string* why) {
    for (const auto& p : {kelpot_binary(), pkunzip_binary(), command_binary()}) {
        if (::access(p.c_str(), X_OK) != 0) {
            if (why) *why = p.string() + " is not built";
            return false;
        }
    }
    return true;
}

Options kelpot_options(const fs::path& dir, std::vector<std::string> args) {
    Options o;
    o.argv.push_back(kelpot_binary().string());
    for (auto& a : args) o.argv.push_back(std::move(a));
    const char* path = std::getenv("PATH");
    o.env = {{"PATH", (binary_dir() / KELPOT_BUILD_BINDIR_REL).string() + ":" +
                          (path && *path ? path : "/usr/bin:/bin")},
             {"TERM", "xterm-256color"},
             {"COLORTERM", "truecolor"}};
    o.unset = {"COMSPEC", "KELPOT_DISPLAY", "KELPOT_GRAPHICS", "LINES", "COLUMNS"};
    o.cwd = dir;
    return o;
}

const char* tool_name(Tool t) {
    switch (t) {
        case Tool::InfoZip:
            return "zip";
        case Tool::SevenZip:
            return "7zz";
        case Tool::Python:
            return "python";
    }
    return "?";
}

void make_archive(const fs::path& archive, const std::vector<Member>& members, Tool tool,
                  const std::string& password, bool store) {
    // The command changes into the staging folder, where a relative path would point somewhere
    // else.
    const fs::path target = fs::absolute(archive);
    // zip and 7zz add to an archive that is already there, which would mix old members with the
    // new ones.
    if (fs::exists(target)) throw std::runtime_error(target.string() + " exists already");
    TempDir stage("ST", false);
    std::string names;
    for (const auto& m : members) {
        // Names must be relative: joining an absolute one would replace the staging path.
        const fs::path p = stage.path() / m.name;
        fs::create_directories(p.parent_path());
        write_file(p, m.data);
        names += " " + shell_quote(m.name);
    }
    std::string cmd = "cd " + shell_quote(stage.path().string()) + " && ";
    switch (tool) {
        case Tool::InfoZip:
            cmd += "zip -q -X";
            if (store) cmd += " -0";
            if (!password.empty()) cmd += " -P " + shell_quote(password);
            cmd += " " + shell_quote(target.string()) + names;
            break;
        case Tool::SevenZip:
            cmd += "7zz a -tzip -bso0 -bsp0";
            if (store) cmd += " -mx=0";
            if (!password.empty()) cmd += " -p" + shell_quote(password) + " -mem=AES256";
            // The -- ends the switches, so a member name starting with a dash is taken as a file.
            cmd += " " + shell_quote(target.string()) + " --" + names;
            break;
        case Tool::Python:
            if (!password.empty()) throw std::runtime_error("Python's zipfile cannot encrypt");
            cmd += "python3 " + shell_quote(KELPOT_SOURCE_DIR "/tests/e2e/pyzip.py");
            if (store) cmd += " --store";
            cmd += " " + shell_quote(target.string()) + names;
            break;
    }
    // A tool that asks a question gets end of file instead of waiting for an answer.
    cmd += " </dev/null";
    const int rc = run_shell(cmd);
    if (rc != 0) throw std::runtime_error("`" + cmd + "` failed with status " + std::to_string(rc));
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + p.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const fs::path& p, std::string_view data) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    // Also catches a failed open: the stream is then in a failed state and the write above did
    // nothing. The flush brings out errors that buffering had held back.
    if (!out.flush()) throw std::runtime_error("cannot write " + p.string());
}

std::map<std::string, std::string> folder_contents(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file()) out[e.path().filename().string()] = read_file(e.path());
    return out;
}

int run_shell(const std::string& command_line) {
    // Under timeout(1): a command that hangs is killed after two minutes (status 124).
    const std::string bounded = "timeout -k 5 120 sh -c " + shell_quote(command_line);
    const int st = std::system(bounded.c_str());
    // An ordinary failure, such as 127 for an unknown command, comes back as its own status; -1 is
    // left for no normal exit.
    if (st == -1 || !WIFEXITED(st)) return -1;
    return WEXITSTATUS(st);
}

Outcome run_headless(const fs::path& dir, const std::string& input, const std::string& env,
                     const std::string& args, int timeout_s) {
    // The folder /tmp/KE gives /tmp/KE.out. The path must not end in a slash, or filename() is
    // empty and the file lands inside the folder.
    const fs::path out = dir.parent_path() / (dir.filename().string() + ".out");
    const fs::path err = dir.parent_path() / (dir.filename().string() + ".err");
    // The pipe binds tighter than &&, so input and program both run in dir, and the status is that
    // of the last command in the pipe, here timeout's. Assignments in env come after
    // KELPOT_DISPLAY=none and can override it. The 120 second limit of run_shell applies as well.
    const std::string line = "cd " + shell_quote(dir.string()) + " && " + input + " | timeout " +
                             std::to_string(timeout_s) + " env -u COMSPEC KELPOT_DISPLAY=none " +
                             env + " " + shell_quote(kelpot_binary().string()) + " " + args + " >" +
                             shell_quote(out.string()) + " 2>" + shell_quote(err.string());
    Outcome r;
    r.status = run_shell(line);
    r.out = read_file(out);
    r.err = read_file(err);
    fs::remove(out);
    fs::remove(err);
    return r;
}

std::string escaped(std::string_view bytes) {
    std::string out;
    // Unsigned, so that bytes from 0x80 up compare as large values and print as two hex digits. A
    // backslash passes through unchanged, so the result cannot be parsed back unambiguously.
    for (unsigned char c : bytes) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace e2e
