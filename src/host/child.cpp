#include "host/child.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace kelpot {

namespace {

constexpr unsigned short kRows = 25;
constexpr unsigned short kColumns = 80;

[[noreturn]] void fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

void set_nonblocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) fail("fcntl");
}

int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));  // close-on-exec by default
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

// posix_spawn's attribute and file-action objects, destroyed on every way out.
struct SpawnSetup {
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    bool have_attr = false;
    bool have_actions = false;
    ~SpawnSetup() {
        if (have_actions) posix_spawn_file_actions_destroy(&actions);
        if (have_attr) posix_spawnattr_destroy(&attr);
    }
};

}  // namespace

Pty::Pty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) fail("posix_openpt");
    try {
        if (::grantpt(master_) != 0) fail("grantpt");
        if (::unlockpt(master_) != 0) fail("unlockpt");
        char name[128];
        if (const int err = ::ptsname_r(master_, name, sizeof name); err != 0) {
            errno = err;
            fail("ptsname_r");
        }
        slave_path_ = name;
        slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave_ < 0) fail("open pty slave");
        reset_modes();
        set_nonblocking(master_);
        set_nonblocking(slave_);
    } catch (...) {
        if (slave_ >= 0) ::close(slave_);
        ::close(master_);
        throw;
    }
}

Pty::~Pty() {
    ::close(slave_);
    ::close(master_);
}

void Pty::reset_modes() const {
    termios t{};
    if (::tcgetattr(slave_, &t) != 0) fail("tcgetattr");
    ::cfmakeraw(&t);
    if (::tcsetattr(slave_, TCSANOW, &t) != 0) fail("tcsetattr");
    winsize ws{};
    ws.ws_row = kRows;
    ws.ws_col = kColumns;
    if (::ioctl(master_, TIOCSWINSZ, &ws) != 0) fail("TIOCSWINSZ");
}

std::string Pty::drain_unread_input() const {
    std::string out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(slave_, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // EAGAIN: the queue is empty
        }
    }
    return out;
}

void Pty::flush_input() const { ::tcflush(slave_, TCIFLUSH); }

Spawned spawn_on_pty(const Pty& pty, const std::string& path,
                     const std::vector<std::string>& argv, char* const envp[]) {
    Spawned result;
    try {
        pty.reset_modes();
    } catch (const std::system_error& e) {
        result.error = e.code().value();
        return result;
    }

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    SpawnSetup s;
    int err = posix_spawnattr_init(&s.attr);
    if (err == 0) {
        s.have_attr = true;
        err = posix_spawn_file_actions_init(&s.actions);
    }
    if (err == 0) {
        s.have_actions = true;
        sigset_t all;
        sigset_t none;
        sigfillset(&all);
        sigemptyset(&none);
        err = posix_spawnattr_setsigdefault(&s.attr, &all);
        if (err == 0) err = posix_spawnattr_setsigmask(&s.attr, &none);
        if (err == 0)
            err = posix_spawnattr_setflags(
                &s.attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        // The new session leader opens the slave without O_NOCTTY: it becomes the
        // session's controlling terminal.
        if (err == 0)
            err = posix_spawn_file_actions_addopen(&s.actions, 0, pty.slave_path().c_str(),
                                                   O_RDWR, 0);
        if (err == 0) err = posix_spawn_file_actions_adddup2(&s.actions, 0, 1);
        if (err == 0) err = posix_spawn_file_actions_adddup2(&s.actions, 0, 2);
        if (err == 0) err = posix_spawn_file_actions_addclosefrom_np(&s.actions, 3);
    }
    pid_t pid = -1;
    if (err == 0) err = posix_spawn(&pid, path.c_str(), &s.actions, &s.attr, args.data(), envp);
    if (err != 0) {
        result.error = err;
        return result;
    }
    result.pid = pid;
    result.pidfd = open_pidfd(pid);
    return result;
}

int reap(pid_t pid) {
    int status = 0;
    for (;;) {
        if (::waitpid(pid, &status, 0) == pid) return status;
        if (errno != EINTR) return -1;
    }
}

}  // namespace kelpot
