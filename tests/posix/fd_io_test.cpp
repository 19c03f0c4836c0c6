// SPDX-License-Identifier: MIT
// Descriptors that close themselves, and transfers that go through signals and short counts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "posix/fd.hpp"
#include "posix/io.hpp"

namespace {

// F_GETFD fails on a number that is not open, so no flags come back. The kernel hands out the
// lowest free number again, so a closed one has to be checked before anything else is opened.
bool open_fd(int fd) { return ::fcntl(fd, F_GETFD) >= 0; }

posix::UniqueFd dev_null() { return posix::UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC)); }

TEST(UniqueFd, ClosesOnceWhenItsLastOwnerGoes) {
    int raw = -1;
    {
        posix::UniqueFd first = dev_null();
        raw = first.get();
        ASSERT_GE(raw, 0);
        posix::UniqueFd second(std::move(first));
        EXPECT_FALSE(first);
        EXPECT_EQ(second.get(), raw);
        posix::UniqueFd third = dev_null();
        const int other = third.get();
        // After this move third owns raw, while first and second are empty, so only third's
        // destructor closes raw at the end of the block.
        third = std::move(second);  // closes the one third held
        EXPECT_FALSE(open_fd(other));
        EXPECT_TRUE(open_fd(raw));
    }
    EXPECT_FALSE(open_fd(raw));

    posix::UniqueFd kept = dev_null();
    // release gives the descriptor up without closing it, so the test closes it by hand below.
    const int handed = kept.release();
    EXPECT_FALSE(kept);
    EXPECT_TRUE(open_fd(handed));
    ::close(handed);

    posix::UniqueFd closed = dev_null();
    const int was = closed.get();
    EXPECT_EQ(closed.close(), 0);
    EXPECT_FALSE(closed);
    EXPECT_FALSE(open_fd(was));
    EXPECT_EQ(closed.close(), 0);  // nothing left to close
}

struct Pipe {
    // Aborts on failure because gtest's ASSERT macros return from the function, which a
    // constructor does not allow.
    Pipe() {
        int p[2];
        if (::pipe2(p, O_CLOEXEC) != 0) std::abort();
        read_end.reset(p[0]);
        write_end.reset(p[1]);
    }
    // The ends are held apart so that a test can drop one alone: without a writer the reader sees
    // the end of the input, without a reader a write fails.
    posix::UniqueFd read_end;
    posix::UniqueFd write_end;
};

// Atomic because the handler can run on the writer and the reader thread at the same time.
std::atomic<int> g_signals{0};
void count_signal(int) { ++g_signals; }

// A megabyte through a pipe of one page, both ends interrupted by a signal every 200 us
// (installed without SA_RESTART, so that blocked reads and writes return early): every byte
// arrives, in order, and neither side sees an error.
TEST(Transfer, WholeThroughSignalsAndShortCounts) {
    struct sigaction sa {
    }, old{};
    sa.sa_handler = count_signal;
    sigemptyset(&sa.sa_mask);
    // Installed before the threads start, since the default action of SIGUSR1 ends the process.
    ASSERT_EQ(::sigaction(SIGUSR1, &sa, &old), 0);
    Pipe p;
    ::fcntl(p.write_end.get(), F_SETPIPE_SZ, 4096);
    std::string sent(1 << 20, '\0');
    // i * 7 repeats every 256 bytes and i / 4096 adds one per page, so each of the 256 pages
    // differs: byte 0 is 0, byte 4096 is 1. A lost or swapped page therefore shows in the
    // comparison.
    for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 7 + i / 4096);
    // One byte more than is sent, so read_all cannot stop on a full buffer and has to meet the end
    // of the input.
    std::string got(sent.size() + 1, '\0');
    posix::Transfer wrote, read;
    std::atomic<int> finished{0};
    std::thread writer([&] {
        wrote = posix::write_all(p.write_end.get(), sent);
        // Closes the only write end; without this the reader would wait for its last byte for
        // ever.
        p.write_end.reset();
        ++finished;
    });
    std::thread reader([&] {
        read = posix::read_all(p.read_end.get(), got.data(), got.size());
        ++finished;
    });
    const pthread_t threads[] = {writer.native_handle(), reader.native_handle()};
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The 20 seconds bound only the signalling; the joins below still wait for both threads.
    while (finished < 2 && std::chrono::steady_clock::now() < give_up) {
        for (pthread_t t : threads) ::pthread_kill(t, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // The threads write wrote and read as plain objects, so both are joined before the results are
    // looked at. The old handler also comes back only after that, when no SIGUSR1 can be on its
    // way to either thread.
    writer.join();
    reader.join();
    ::sigaction(SIGUSR1, &old, nullptr);
    EXPECT_GT(g_signals.load(), 0);
    EXPECT_TRUE(wrote.ok()) << std::strerror(wrote.error);
    EXPECT_EQ(wrote.done, sent.size());
    EXPECT_TRUE(read.ok()) << std::strerror(read.error);
    ASSERT_EQ(read.done, sent.size());  // fewer than asked: the end of the input
    got.resize(read.done);
    EXPECT_TRUE(got == sent);
}

TEST(Transfer, ErrorsAreTheSystemsWithWhatWentBefore) {
    Pipe full;
    ASSERT_EQ(::fcntl(full.write_end.get(), F_SETFL, O_NONBLOCK), 0);
    const int capacity = ::fcntl(full.write_end.get(), F_GETPIPE_SZ);
    // Nobody reads this pipe: with a capacity of 65536, 65546 bytes are offered, 65536 go in and
    // the next write gives EAGAIN.
    const posix::Transfer t =
        posix::write_all(full.write_end.get(), std::string(capacity + 10, 'x'));
    EXPECT_EQ(t.error, EAGAIN);
    EXPECT_EQ(t.done, static_cast<std::size_t>(capacity));

    struct sigaction ign {
    }, old{};
    // With SIGPIPE at its default action, the write below would end the process instead of
    // returning EPIPE.
    ign.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ign, &old);
    Pipe unread;
    unread.read_end.reset();
    EXPECT_EQ(posix::write_all(unread.write_end.get(), "x").error, EPIPE);
    ::sigaction(SIGPIPE, &old, nullptr);

    char buf[4];
    posix::UniqueFd write_only(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    EXPECT_EQ(posix::read_all(write_only.get(), buf, sizeof buf).error, EBADF);
    EXPECT_EQ(posix::pread_all(write_only.get(), buf, sizeof buf, 0).error, EBADF);
}

// A descriptor that stays full: what it took, and the time running out said as the reason;
// one that is read meanwhile takes everything.
TEST(Transfer, WithinATimeLimit) {
    Pipe full;
    ASSERT_EQ(::fcntl(full.write_end.get(), F_SETFL, O_NONBLOCK), 0);
    const int capacity = ::fcntl(full.write_end.get(), F_GETPIPE_SZ);
    // Twice the capacity, so the second half fits only if somebody reads the first.
    const std::string bytes(static_cast<std::size_t>(capacity) * 2, 'x');
    const posix::Transfer stuck = posix::write_all_within(full.write_end.get(), bytes, 20);
    EXPECT_EQ(stuck.error, ETIMEDOUT);
    EXPECT_EQ(stuck.done, static_cast<std::size_t>(capacity));

    Pipe read;
    ASSERT_EQ(::fcntl(read.write_end.get(), F_SETFL, O_NONBLOCK), 0);
    std::string got(bytes.size(), '\0');
    posix::Transfer took;
    // Asks for exactly the number of bytes sent, so it finishes by count although the write end
    // stays open.
    std::thread reader(
        [&] { took = posix::read_all(read.read_end.get(), got.data(), got.size()); });
    const posix::Transfer sent = posix::write_all_within(read.write_end.get(), bytes, 20'000);
    reader.join();
    EXPECT_TRUE(sent.ok()) << std::strerror(sent.error);
    EXPECT_EQ(sent.done, bytes.size());
    EXPECT_EQ(took.done, bytes.size());
}

TEST(Transfer, PreadAllReadsToTheEndWithoutMovingThePosition) {
    // An array and not a literal pointer, because mkstemp writes the chosen name into it. The file
    // lives on without its name until fd closes.
    char name[] = "/tmp/posix-pread-XXXXXX";
    posix::UniqueFd fd(::mkstemp(name));
    ASSERT_TRUE(fd);
    ::unlink(name);
    ASSERT_TRUE(posix::write_all(fd.get(), "0123456789").ok());
    ASSERT_EQ(::lseek(fd.get(), 2, SEEK_SET), 2);
    char buf[8] = {};
    // From offset 4 of ten bytes only six remain, so the count stops at 6 of the 8 asked for. The
    // position set to 2 above must still be 2 afterwards.
    const posix::Transfer t = posix::pread_all(fd.get(), buf, sizeof buf, 4);
    EXPECT_TRUE(t.ok());
    EXPECT_EQ(t.done, 6u);
    EXPECT_EQ(std::string(buf, t.done), "456789");
    EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), 2);
    EXPECT_EQ(posix::pread_all(fd.get(), buf, sizeof buf, 10).done, 0u);
}

// read_some takes what the pipe holds now; read_all waits for the rest or the end.
TEST(Transfer, ReadSomeTakesWhatIsThere) {
    Pipe p;
    ASSERT_TRUE(posix::write_all(p.write_end.get(), "ab").ok());
    char buf[16];
    // The write end is still open here, so waiting for all 16 bytes would never return.
    EXPECT_EQ(posix::read_some(p.read_end.get(), buf, sizeof buf), 2);
    ASSERT_TRUE(posix::write_all(p.write_end.get(), "cd").ok());
    // Closed before read_all, which runs on this same thread and would otherwise wait for more
    // input.
    p.write_end.reset();
    const posix::Transfer t = posix::read_all(p.read_end.get(), buf, sizeof buf);
    EXPECT_TRUE(t.ok());
    EXPECT_EQ(std::string(buf, t.done), "cd");
    EXPECT_EQ(posix::read_some(p.read_end.get(), buf, sizeof buf), 0);
}

TEST(WaitChild, StatusOfTheChildThenNone) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // _exit skips the exit handlers and buffered output that the child copied from the test
    // process.
    if (pid == 0) ::_exit(7);
    const int status = posix::wait_child(pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
    // The first wait already collected the child, so the system has none left under this pid.
    EXPECT_EQ(posix::wait_child(pid), -1);
    EXPECT_EQ(errno, ECHILD);
}

}  // namespace
