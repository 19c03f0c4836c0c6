// SPDX-License-Identifier: MIT
// The handlers on the signals that end a program: they run, then the program ends as the
// signal would have ended it; an ignored signal stays ignored; the old handlers come back.
#include "posix/signals.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "posix/fd.hpp"

namespace {

// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): signal-handler state
posix::EndSignals g_handlers;  // signal-handler state of the test's children
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): signal-handler state
int g_marker_fd = -1;

void tidy_then_end(int sig) {
    const char byte = static_cast<char>(sig);
    (void)::write(g_marker_fd, &byte, 1);
    g_handlers.end_as_before(sig);
}

// In a child: the handlers on SIGTERM and SIGHUP (SIGHUP ignored first when `hup_ignored`),
// then `sig` raised. What the handler wrote, and how the child ended.
struct Outcome {
    std::string marks;
    int status = 0;
};
Outcome raise_in_child(int sig, bool hup_ignored) {
    int p[2];
    EXPECT_EQ(::pipe(p), 0);
    posix::UniqueFd read_end(p[0]);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(p[0]);
        g_marker_fd = p[1];
        if (hup_ignored) ::signal(SIGHUP, SIG_IGN);
        const std::size_t taken = g_handlers.install({SIGTERM, SIGHUP}, tidy_then_end);
        if (taken != (hup_ignored ? 1u : 2u)) ::_exit(3);
        ::raise(sig);
        ::_exit(0);  // only when the signal did not end the child
    }
    ::close(p[1]);
    Outcome o;
    EXPECT_EQ(::waitpid(pid, &o.status, 0), pid);
    char buf[8];
    for (ssize_t n; (n = ::read(read_end.get(), buf, sizeof buf)) > 0;)
        o.marks.append(buf, static_cast<std::size_t>(n));
    return o;
}

TEST(EndSignals, TidyThenEndAsTheSignalWouldHave) {
    const Outcome term = raise_in_child(SIGTERM, false);
    ASSERT_TRUE(WIFSIGNALED(term.status)) << term.status;
    EXPECT_EQ(WTERMSIG(term.status), SIGTERM);
    EXPECT_EQ(term.marks, std::string(1, static_cast<char>(SIGTERM)));

    // Ignored by whoever started the program: no handler, and the program goes on.
    const Outcome hup = raise_in_child(SIGHUP, true);
    ASSERT_TRUE(WIFEXITED(hup.status)) << hup.status;
    EXPECT_EQ(WEXITSTATUS(hup.status), 0);
    EXPECT_EQ(hup.marks, "");
}

TEST(EndSignals, UninstallPutsBackWhatWasThere) {
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGUSR2, nullptr, &before), 0);
    posix::EndSignals handlers;
    ASSERT_EQ(handlers.install({SIGUSR2}, tidy_then_end), 1u);
    struct sigaction now {};
    ::sigaction(SIGUSR2, nullptr, &now);
    EXPECT_EQ(now.sa_handler, tidy_then_end);
    handlers.uninstall();
    ::sigaction(SIGUSR2, nullptr, &now);
    EXPECT_EQ(now.sa_handler, before.sa_handler);
}

}  // namespace
