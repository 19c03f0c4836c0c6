// SPDX-License-Identifier: MIT
#include "host/child.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "posix/io.hpp"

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

posix::UniqueFd open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    // Close-on-exec by default.
    return posix::UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#else
    (void)pid;
    errno = ENOSYS;
    return {};
#endif
}

// The signals a child must not inherit as they are: those kelpot catches (exec resets a
// handler, but it must not run in the child before the exec either, since the child shares
// kelpot's memory until then) and those it ignores (an ignored signal stays ignored across
// exec). Looked up once, at the first child: kelpot sets its dispositions at start-up, before
// it runs any command. Every other signal is already at its default.
const std::vector<int>& signals_to_reset() {
    static const std::vector<int> list = [] {
        std::vector<int> found;
        for (int sig = 1; sig < NSIG; ++sig) {
            if (sig == SIGKILL || sig == SIGSTOP) continue;
            struct sigaction sa {};
            if (::sigaction(sig, nullptr, &sa) != 0) continue;  // reserved by the C library
            if (sa.sa_handler != SIG_DFL) found.push_back(sig);
        }
        return found;
    }();
    return list;
}

// Everything the child needs, made before it is started: between vfork and exec it may only
// make system calls.
struct ChildSetup {
    const char* path;
    char* const* argv;
    char* const* envp;
    const char* slave_path;
    int streams[3];   // descriptors for 0, 1 and 2; -1: the slave
    const char* cwd;  // null: kelpot's
    const int* reset;
    std::size_t reset_count;
    volatile int* error;      // the child's errno when it could not become the program
    std::uint64_t file_size;  // RLIMIT_FSIZE for the child; 0: as kelpot's
};

[[noreturn]] __attribute__((noinline)) void become_child(const ChildSetup& s) {
    // The new session leader opens the slave without O_NOCTTY: it becomes the session's
    // controlling terminal.
    if (::setsid() < 0) {
        *s.error = errno;
        ::_exit(127);
    }
    auto fail = [&s] {
        *s.error = errno;
        ::_exit(127);
    };
    // NOLINTNEXTLINE(kelpot-owning-fd): between vfork and exec no destructor may run
    int fd = ::open(s.slave_path, O_RDWR);
    if (fd < 0) fail();
    // A source among 0-2 would be overwritten before it is copied: moved up first.
    int from[3];
    for (int i = 0; i < 3; ++i) {
        from[i] = s.streams[i] >= 0 ? s.streams[i] : fd;
        if (from[i] <= 2 && from[i] != i) from[i] = ::fcntl(from[i], F_DUPFD, 3);
        if (from[i] < 0) fail();
    }
    for (int target = 0; target <= 2; ++target)
        if (from[target] != target && ::dup2(from[target], target) < 0) fail();
    if (s.cwd != nullptr && ::chdir(s.cwd) != 0) fail();
    if (s.file_size != 0) {
        rlimit lim{};
        if (::getrlimit(RLIMIT_FSIZE, &lim) != 0) fail();
        if (lim.rlim_max == RLIM_INFINITY || lim.rlim_max > s.file_size) lim.rlim_max = s.file_size;
        lim.rlim_cur = lim.rlim_max;
        if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) fail();
        // A child ended by the limit leaves no core file in the folder.
        const rlimit no_core{0, 0};
        if (::setrlimit(RLIMIT_CORE, &no_core) != 0) fail();
    }
    ::close_range(3, ~0U, 0);  // kelpot's own descriptors are close-on-exec as well
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (std::size_t i = 0; i < s.reset_count; ++i) ::sigaction(s.reset[i], &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(s.path, s.argv, s.envp);
    *s.error = errno;
    ::_exit(127);
}

}  // namespace

Pty::Pty() : master_(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    // A failure on the way closes whatever was opened: the members own their descriptors.
    if (!master_) fail("posix_openpt");
    if (::grantpt(master_.get()) != 0) fail("grantpt");
    if (::unlockpt(master_.get()) != 0) fail("unlockpt");
    char name[128];
    if (const int err = ::ptsname_r(master_.get(), name, sizeof name); err != 0) {
        errno = err;
        fail("ptsname_r");
    }
    slave_path_ = name;
    slave_.reset(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!slave_) fail("open pty slave");
    reset_modes();
    set_nonblocking(master_.get());
    set_nonblocking(slave_.get());
}

Pty::~Pty() = default;

void Pty::reset_modes() const {
    termios t{};
    if (::tcgetattr(slave_.get(), &t) != 0) fail("tcgetattr");
    ::cfmakeraw(&t);
    if (::tcsetattr(slave_.get(), TCSANOW, &t) != 0) fail("tcsetattr");
    winsize ws{};
    ws.ws_row = kRows;
    ws.ws_col = kColumns;
    if (::ioctl(master_.get(), TIOCSWINSZ, &ws) != 0) fail("TIOCSWINSZ");
}

std::string Pty::drain_unread_input() const {
    std::string out;
    char buf[4096];
    // Until EAGAIN: the queue is empty.
    for (ssize_t n; (n = posix::read_some(slave_.get(), buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<std::size_t>(n));
    return out;
}

void Pty::flush_input() const { ::tcflush(slave_.get(), TCIFLUSH); }

Spawned spawn_on_pty(const Pty& pty, const std::string& path, const std::vector<std::string>& argv,
                     char* const envp[], ChildStreams streams, const char* cwd,
                     ChildLimits limits) {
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

    const std::vector<int>& reset = signals_to_reset();
    volatile int child_error = 0;
    const ChildSetup setup{path.c_str(),
                           args.data(),
                           envp,
                           pty.slave_path().c_str(),
                           {streams.in, streams.out, streams.err},
                           cwd,
                           reset.data(),
                           reset.size(),
                           &child_error,
                           limits.file_size};
    // No signal is delivered while the child shares kelpot's memory: the child unblocks
    // them only once its handlers are reset, and kelpot once the child has gone its way.
    sigset_t all;
    sigset_t old;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    // vfork: the child borrows kelpot's memory until it execs, so nothing is copied.
    const pid_t pid = ::vfork();
    if (pid == 0) become_child(setup);
    const int spawn_error = pid < 0 ? errno : child_error;
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (pid < 0) {
        result.error = spawn_error;
        return result;
    }
    if (spawn_error != 0) {
        reap(pid);
        result.error = spawn_error;
        return result;
    }
    result.pid = pid;
    result.pidfd = open_pidfd(pid);
    return result;
}

int reap(pid_t pid) { return posix::wait_child(pid); }

}  // namespace kelpot
