// SPDX-License-Identifier: MIT
// Member names stored as UTF-8 (general purpose flag bit 11) become code page 437, and a
// failed system call keeps its errno beside the error and in the reason.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "zipcore/archive.hpp"
#include "zipcore/stream.hpp"

namespace {

TEST(Utf8Names, BecomeCodePage437) {
    const struct {
        const char* what;
        std::string utf8;
        std::string cp437;
    } cases[] = {
        {"ascii", "FILE_ID.DIZ", "FILE_ID.DIZ"},
        {"e_acute", "caf\xC3\xA9.txt", "caf\x82.txt"},
        {"box_and_block", "\xE2\x95\x94\xE2\x96\x88", "\xC9\xDB"},
        {"no_break_space", "a\xC2\xA0", "a\xFF"},
        // Characters without a byte of their own above 7Fh: the euro sign, an emoji, and the
        // smiley whose byte 01h would be a control character in a name.
        {"not_in_the_code_page", "\xE2\x82\xAC\xF0\x9F\x98\x80\xE2\x98\xBA", "___"},
        // Malformed: one '_' for each byte that is not part of a character.
        {"truncated", "a\xE2\x95", "a__"},
        {"lone_continuation",
         "\x80"
         "b",
         "_b"},
        {"overlong_slash", "\xC0\xAF", "__"},
        {"surrogate", "\xED\xA0\x80", "___"},
        {"above_10ffff", "\xF4\x90\x80\x80", "____"},
    };
    for (const auto& c : cases) EXPECT_EQ(zipcore::utf8_to_cp437(c.utf8), c.cp437) << c.what;
}

TEST(Errors, KeepTheSystemsErrorBesideTheCode) {
    const zipcore::Error plain(zipcore::Errc::crc_error);
    EXPECT_EQ(plain.sys_err(), 0);
    EXPECT_STREQ(plain.what(), "CRC error");
    const zipcore::Error io(zipcore::Errc::write_failed, ENOSPC);
    EXPECT_EQ(io.code(), zipcore::Errc::write_failed);
    EXPECT_EQ(io.sys_err(), ENOSPC);
    EXPECT_EQ(std::string(io.what()), std::string("write error: ") + std::strerror(ENOSPC));
}

// An archive that cannot be read says why: here a descriptor open only for writing.
TEST(Errors, ReadErrorCarriesErrno) {
    const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    zipcore::FileInput in(fd, 0, 100);
    try {
        in.next();
        ADD_FAILURE() << "read from a write-only descriptor";
    } catch (const zipcore::Error& e) {
        EXPECT_EQ(e.code(), zipcore::Errc::read_error);
        EXPECT_EQ(e.sys_err(), EBADF);
        EXPECT_EQ(std::string(e.what()), std::string("read error: ") + std::strerror(EBADF));
    }
    try {
        zipcore::Archive archive(fd, 100);
        ADD_FAILURE() << "read from a write-only descriptor";
    } catch (const zipcore::Error& e) {
        EXPECT_EQ(e.code(), zipcore::Errc::read_error);
        EXPECT_EQ(e.sys_err(), EBADF);
    }
    ::close(fd);
}

}  // namespace
