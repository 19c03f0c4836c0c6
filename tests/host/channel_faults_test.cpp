// SPDX-License-Identifier: MIT
// Failures of the system calls under the channels, injected through the FileSys table: which
// error number each raises, and what is left afterwards.
#include <fcntl.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "channel_fixture.hpp"

namespace hosttest {
namespace {

using kelpot::close_all_files;
using kelpot::close_files;
using kelpot::file_sys;
using kelpot::FileMode;
using kelpot::open_file;
using kelpot::real_file_sys;
using kelpot::write_line;

enum class Sys { open, create, read, write, ftruncate, lseek, fstat, close };

// Fails the nth call of one kind: with an errno, or (for write) by taking half the bytes.
struct Fault {
    Sys call;
    int err;  // 0: a short write
    int nth = 1;
};

std::optional<Fault> g_fault;
int g_seen = 0;

bool hit(Sys call) {
    if (!g_fault || g_fault->call != call) return false;
    if (++g_seen != g_fault->nth) return false;
    errno = g_fault->err;
    return true;
}

const kelpot::FileSys kFaulty{
    [](const char* p, int flags, mode_t m) {
        const Sys call = (flags & O_CREAT) ? Sys::create : Sys::open;
        return hit(call) ? -1 : real_file_sys().open(p, flags, m);
    },
    [](int fd, void* b, std::size_t n) -> ssize_t {
        return hit(Sys::read) ? -1 : real_file_sys().read(fd, b, n);
    },
    [](int fd, const void* b, std::size_t n) -> ssize_t {
        if (!hit(Sys::write)) return real_file_sys().write(fd, b, n);
        return g_fault->err == 0 ? real_file_sys().write(fd, b, n / 2) : -1;
    },
    [](int fd, off_t len) { return hit(Sys::ftruncate) ? -1 : real_file_sys().ftruncate(fd, len); },
    [](int fd, off_t off, int whence) -> off_t {
        return hit(Sys::lseek) ? -1 : real_file_sys().lseek(fd, off, whence);
    },
    [](int fd, struct stat* st) { return hit(Sys::fstat) ? -1 : real_file_sys().fstat(fd, st); },
    [](int fd) {
        if (!hit(Sys::close)) return real_file_sys().close(fd);
        real_file_sys().close(fd);  // Linux releases the descriptor even when close fails
        return -1;
    },
};

class Faults : public ChannelTest {
  protected:
    void SetUp() override {
        ChannelTest::SetUp();
        g_seen = 0;
        g_fault.reset();
        file_sys() = kFaulty;
    }
    void TearDown() override {
        g_fault.reset();
        ChannelTest::TearDown();
    }
    static void inject(Fault f) {
        g_seen = 0;
        g_fault = f;
    }
    static void heal() { g_fault.reset(); }
};

struct FaultCase {
    const char* what;
    FileMode mode;
    std::optional<std::string> before;  // the file's bytes; none: missing
    Fault fault;
    int error;  // 0: the call is retried or harmless and all goes through
};

constexpr FileMode kIn = FileMode::Input;
constexpr FileMode kOut = FileMode::Output;
constexpr FileMode kApp = FileMode::Append;
const std::string kOld = "old line\r\n";

const FaultCase kFaultCases[] = {
    // Opening an existing file for input.
    {"input: I/O error", kIn, kOld, {Sys::open, EIO}, 57},
    {"input: access denied", kIn, kOld, {Sys::open, EACCES}, 75},
    {"input: not permitted", kIn, kOld, {Sys::open, EPERM}, 75},
    {"input: busy", kIn, kOld, {Sys::open, ETXTBSY}, 70},
    {"input: no descriptor left", kIn, kOld, {Sys::open, EMFILE}, 67},
    {"input: system table full", kIn, kOld, {Sys::open, ENFILE}, 67},
    {"input: no memory", kIn, kOld, {Sys::open, ENOMEM}, 7},
    {"input: no medium", kIn, kOld, {Sys::open, ENOMEDIUM}, 71},
    {"input: wrong medium", kIn, kOld, {Sys::open, EMEDIUMTYPE}, 72},
    {"input: other failure", kIn, kOld, {Sys::open, EINVAL}, 53},
    {"input: folder vanished", kIn, kOld, {Sys::open, ENOTDIR}, 76},
    {"input: interrupted, retried", kIn, kOld, {Sys::open, EINTR}, 0},
    {"input: fstat fails", kIn, kOld, {Sys::fstat, EIO}, 57},
    {"input: read fails", kIn, kOld, {Sys::read, EIO}, 57},
    {"input: read interrupted, retried", kIn, kOld, {Sys::read, EINTR}, 0},
    // Opening an existing file for output or append.
    {"output: access denied", kOut, kOld, {Sys::open, EACCES}, 75},
    {"output: busy", kOut, kOld, {Sys::open, EBUSY}, 70},
    {"output: read-only disk", kOut, kOld, {Sys::open, EROFS}, 70},
    {"output: I/O error", kOut, kOld, {Sys::open, EIO}, 57},
    {"output: a link", kOut, kOld, {Sys::open, ELOOP}, 75},
    {"output: no descriptor left", kOut, kOld, {Sys::open, EMFILE}, 67},
    {"output: other failure", kOut, kOld, {Sys::open, EINVAL}, 67},
    {"append: access denied, write alone allowed", kApp, kOld, {Sys::open, EACCES}, 75},
    {"append: access denied twice", kApp, kOld, {Sys::open, EACCES, 2}, 0},
    {"append: other failure", kApp, kOld, {Sys::open, EINVAL}, 75},
    {"append: seeking fails", kApp, kOld, {Sys::lseek, EIO}, 57},
    {"append: reading the tail fails", kApp, kOld, {Sys::read, EIO}, 57},
    // Creating a missing file.
    {"create output: access denied", kOut, std::nullopt, {Sys::create, EACCES}, 75},
    {"create output: directory full", kOut, std::nullopt, {Sys::create, ENOSPC}, 67},
    {"create output: quota", kOut, std::nullopt, {Sys::create, EDQUOT}, 67},
    {"create output: other failure", kOut, std::nullopt, {Sys::create, EINVAL}, 67},
    {"create output: read-only disk", kOut, std::nullopt, {Sys::create, EROFS}, 70},
    {"create output: I/O error", kOut, std::nullopt, {Sys::create, EIO}, 57},
    {"create output: folder vanished", kOut, std::nullopt, {Sys::create, ENOENT}, 76},
    {"create output: a link appeared", kOut, std::nullopt, {Sys::create, ELOOP}, 75},
    {"create append: access denied", kApp, std::nullopt, {Sys::create, EACCES}, 75},
    {"create append: directory full", kApp, std::nullopt, {Sys::create, ENOSPC}, 67},
    {"create append: other failure", kApp, std::nullopt, {Sys::create, EINVAL}, 75},
    // Writing the buffer out.
    {"write: disk full", kOut, std::nullopt, {Sys::write, ENOSPC}, 61},
    {"write: quota", kOut, std::nullopt, {Sys::write, EDQUOT}, 61},
    {"write: file too big", kApp, kOld, {Sys::write, EFBIG}, 61},
    {"write: short", kOut, std::nullopt, {Sys::write, 0}, 61},
    {"write: short, append", kApp, kOld, {Sys::write, 0}, 61},
    {"write: read-only disk", kOut, std::nullopt, {Sys::write, EROFS}, 70},
    {"write: I/O error", kApp, kOld, {Sys::write, EIO}, 57},
    {"write: busy", kOut, std::nullopt, {Sys::write, ETXTBSY}, 70},
    {"write: other failure", kOut, std::nullopt, {Sys::write, EINVAL}, 75},
    {"write: interrupted, retried", kOut, std::nullopt, {Sys::write, EINTR}, 0},
    {"truncate: I/O error", kOut, kOld, {Sys::ftruncate, EIO}, 57},
    {"truncate: refused", kOut, kOld, {Sys::ftruncate, EPERM}, 75},
    // Releasing the handle.
    {"close: I/O error", kOut, std::nullopt, {Sys::close, EIO}, 57},
    {"close: late disk full", kOut, std::nullopt, {Sys::close, ENOSPC}, 61},
    {"close: input I/O error", kIn, kOld, {Sys::close, EIO}, 57},
    {"close: interrupted", kOut, std::nullopt, {Sys::close, EINTR}, 0},
};

class FaultTable : public Faults, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultTable, RaisesItsNumber) {
    const FaultCase& c = GetParam();
    if (c.before) put_file("F.TXT", *c.before);
    inject(c.fault);
    // The errno kept beside the number: the failed call's own (none for a short write).
    int sys_err = -1;
    auto attempt = [&](auto&& f) {
        try {
            f();
        } catch (const kelpot::BasicError& e) {
            sys_err = e.sys_err;
            return e.number;
        }
        return 0;
    };
    int err = attempt([&] { open_file("F.TXT", 1, c.mode); });
    const bool open_failed = err != 0;
    if (err == 0 && c.mode == kIn)
        err = attempt([] {
            if (!kelpot::at_end(1)) (void)kelpot::read_line(1);
        });
    if (err == 0 && c.mode != kIn) err = attempt([] { write_line(1, "new line"); });
    if (err == 0) err = attempt([] { close_files({1}); });
    EXPECT_EQ(err, c.error);
    if (c.error != 0) {
        EXPECT_EQ(sys_err, c.fault.err);
    }
    heal();

    if (open_failed) {
        // Nothing was opened: the channel is free, an existing file untouched.
        if (c.before) {
            EXPECT_EQ(file_bytes("F.TXT"), *c.before);
        }
        EXPECT_EQ(raised([] { open_file("OTHER.TXT", 1, FileMode::Output); }), 0);
        close_all_files();
    } else if (c.error == 0) {
        const std::string expected = c.mode == kIn    ? *c.before
                                     : c.mode == kOut ? "new line\r\n"
                                                      : c.before.value_or("") + "new line\r\n";
        EXPECT_EQ(file_bytes("F.TXT"), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Injected, FaultTable, ::testing::ValuesIn(kFaultCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// A write-out that failed keeps what the disk did not take: once the disk has recovered, the
// next write-out (a later line, or closing again) writes the rest, and nothing is lost or
// written twice. Every line is 16 bytes with its CR LF, so buffers end on line ends and the
// line whose write-out fails is wholly in the buffer or on disk.
TEST_F(Faults, FailedWriteOutIsFinishedLater) {
    const struct {
        const char* what;
        bool while_writing;  // the fault is met by write_line, else by the close
        Fault fault;
        int error;
    } cases[] = {
        {"short write at the close", false, {Sys::write, 0}, 61},
        {"disk full at the close", false, {Sys::write, ENOSPC}, 61},
        {"I/O error at the close", false, {Sys::write, EIO}, 57},
        {"first buffer short", true, {Sys::write, 0}, 61},
        {"second buffer short", true, {Sys::write, 0, 2}, 61},
        {"second buffer, disk full", true, {Sys::write, ENOSPC, 2}, 61},
        {"truncation refused", true, {Sys::ftruncate, EIO}, 57},
    };
    auto line = [](int i) {
        return "line number " + std::string(i < 10 ? "0" : "") + std::to_string(i);
    };
    std::string text;
    for (int i = 0; i < 90; ++i) text += line(i) + "\r\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        put_file("F.TXT", "old contents that must go");
        open_file("F.TXT", 1, FileMode::Output);
        if (c.while_writing) inject(c.fault);
        int err = 0;
        for (int i = 0; i < 90; ++i) {
            const int e = raised([&] { write_line(1, line(i)); });
            if (e != 0 && err == 0) {
                err = e;
                heal();
            }
        }
        if (!c.while_writing) {
            inject(c.fault);
            err = raised([] { close_files({1}); });
        }
        EXPECT_EQ(err, c.error);
        heal();
        EXPECT_EQ(raised([] { close_files({1}); }), 0);
        EXPECT_EQ(file_bytes("F.TXT"), text);
    }
}

TEST_F(Faults, WriteLineRaisesWhenTheFullBufferFails) {
    open_file("F.TXT", 1, FileMode::Output);
    inject({Sys::write, ENOSPC});
    EXPECT_EQ(raised([] { write_line(1, std::string(510, 'a')); }), 61);  // exactly 512 bytes
    heal();
    EXPECT_EQ(raised([] { close_files({1}); }), 0);
    EXPECT_EQ(file_bytes("F.TXT"), std::string(510, 'a') + "\r\n");
}

// One failing channel does not keep the others from being written and closed.
TEST_F(Faults, CloseTriesEveryChannel) {
    for (bool all : {false, true}) {
        SCOPED_TRACE(all ? "close_all_files" : "close_files");
        open_file("ONE.TXT", 1, FileMode::Output);
        open_file("TWO.TXT", 2, FileMode::Output);
        open_file("TWO.TXT", 3, FileMode::Input);
        write_line(1, "one");
        write_line(2, "two");
        inject({Sys::write, ENOSPC});
        EXPECT_EQ(raised([all] { all ? close_all_files() : close_files({1, 2, 3}); }), 61);
        heal();
        EXPECT_EQ(file_bytes("TWO.TXT"), "two\r\n");
        EXPECT_EQ(raised([] { (void)kelpot::at_end(3); }), 52) << "channel 3 closed";
        EXPECT_EQ(raised([] { write_line(2, "x"); }), 52) << "channel 2 closed";
        EXPECT_EQ(raised([] { close_all_files(); }), 0);  // channel 1 was left open
        EXPECT_EQ(file_bytes("ONE.TXT"), "one\r\n");
    }
}

}  // namespace
}  // namespace hosttest
