// SPDX-License-Identifier: MIT
// DEL's question and MORE's pages answered on a real terminal (a pseudo-terminal that is the
// command's controlling terminal), and the terminal's settings given back afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include "../dos/test_folder.hpp"
#include "../support/child_wait.hpp"
#include "run_command.hpp"

namespace {

using dostest::TempFolder;

class OnTerminal {
  public:
    // Starts "command /C line" with the pty slave as its controlling terminal and standard
    // error, standard input from `input`, standard output to a memory file.
    OnTerminal(const std::filesystem::path& dir, const std::string& line,
               const std::string& input) {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) std::abort();
        std::string slave = ::ptsname(master_);
        // Kept to look at the settings. Output goes through unchanged (no LF to CR LF), so
        // the test sees the command's own line ends.
        slave_ = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        struct termios tio;
        if (slave_ < 0 || ::tcgetattr(slave_, &tio) != 0) std::abort();
        tio.c_oflag &= static_cast<tcflag_t>(~OPOST);
        if (::tcsetattr(slave_, TCSANOW, &tio) != 0) std::abort();
        out_ = ::memfd_create("out", 0);
        int in = ::memfd_create("in", 0);
        if (::write(in, input.data(), input.size()) < 0) std::abort();
        ::lseek(in, 0, SEEK_SET);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setsid();
            int s = ::open(slave.c_str(), O_RDWR);  // becomes the controlling terminal
            ::dup2(in, 0);
            ::dup2(out_, 1);
            ::dup2(s, 2);
            if (::chdir(dir.c_str()) != 0) ::_exit(126);
            ::execl(COMMAND_BIN, COMMAND_BIN, "/C", line.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in);
    }
    ~OnTerminal() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(master_);
        ::close(slave_);
        ::close(out_);
    }

    // Reads the terminal until `text` has appeared (a guard of 20 s keeps a broken build from
    // hanging the test run).
    bool wait_for(const std::string& text) {
        while (seen_.find(text, from_) == std::string::npos) {
            struct pollfd p = {master_, POLLIN, 0};
            if (::poll(&p, 1, 20000) <= 0) return false;
            char buf[256];
            ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) return false;
            seen_.append(buf, static_cast<size_t>(n));
        }
        from_ = seen_.find(text, from_) + text.size();
        return true;
    }
    // Waits until the terminal is in raw mode, i.e. the command is reading its key.
    bool wait_raw() {
        for (int i = 0; i < 2000; ++i) {
            struct termios t;
            if (::tcgetattr(slave_, &t) == 0 && !(t.c_lflag & ICANON)) return true;
            struct pollfd none = {-1, 0, 0};
            ::poll(&none, 0, 10);  // a short sleep between looks at the settings
        }
        return false;
    }
    void key(char c) { ASSERT_EQ(::write(master_, &c, 1), 1); }
    // The command's exit status; -1 when it ended by a signal or had to be killed after
    // 20 s (a key it never read).
    int finish() {
        const std::optional<int> st = testsupport::wait_child(pid_, std::chrono::seconds(20));
        pid_ = -1;
        return st && WIFEXITED(*st) ? WEXITSTATUS(*st) : -1;
    }
    bool canonical_again() {
        struct termios t;
        return ::tcgetattr(slave_, &t) == 0 && (t.c_lflag & ICANON) && (t.c_lflag & ECHO);
    }
    std::string out() { return cmdtest::slurp(out_); }

  private:
    int master_ = -1;
    int slave_ = -1;
    int out_ = -1;
    pid_t pid_ = -1;
    std::string seen_;
    size_t from_ = 0;
};

TEST(Console, DelAllAsksAndOnlyYesDeletes) {
    struct {
        char key;
        bool deleted;
    } cases[] = {{'y', true}, {'Y', true}, {'n', false}, {'x', false}, {'\r', false}};
    for (const auto& c : cases) {
        TempFolder t;
        t.file("a.txt");
        t.file("b.doc");
        OnTerminal term(t.path(), "del *.*", "");
        ASSERT_TRUE(
            term.wait_for("All files in directory will be deleted!\r\nAre you sure (Y/N)?"));
        ASSERT_TRUE(term.wait_raw());
        term.key(c.key);
        EXPECT_EQ(term.finish(), 0)
            << c.key << ": -1 is a command killed after 20 s, the key it was sent never read";
        EXPECT_TRUE(term.canonical_again());
        EXPECT_EQ(std::filesystem::exists(t.path() / "a.txt"), !c.deleted) << c.key;
        EXPECT_EQ(std::filesystem::exists(t.path() / "b.doc"), !c.deleted) << c.key;
    }
}

TEST(Console, MoreWaitsForAKeyPerPage) {
    TempFolder t;
    std::string text;
    for (int i = 1; i <= 60; ++i) text += "row " + std::to_string(i) + "\r\n";
    t.file("long.txt", text);
    OnTerminal term(t.path(), "type long.txt | more", "");
    for (int page = 0; page < 2; ++page) {
        ASSERT_TRUE(term.wait_for("-- More --")) << page;
        ASSERT_TRUE(term.wait_raw());
        term.key(' ');
        ASSERT_TRUE(term.wait_for("\r\n\r\n"));
    }
    EXPECT_EQ(term.finish(), 0);
    EXPECT_TRUE(term.canonical_again());
    EXPECT_EQ(term.out(), "\r\n" + text);
}

TEST(Console, TerminalIsRestoredWhenASignalEndsTheWait) {
    TempFolder t;
    t.file("x.txt");
    OnTerminal term(t.path(), "del *.*", "");
    ASSERT_TRUE(term.wait_for("Are you sure (Y/N)?"));
    ASSERT_TRUE(term.wait_raw());
    // Ctrl+C is a signal on a terminal in its normal settings.
    term.key(3);
    EXPECT_NE(term.finish(), 0);
    EXPECT_TRUE(term.canonical_again());
    EXPECT_TRUE(std::filesystem::exists(t.path() / "x.txt"));
}

}  // namespace
