// SPDX-License-Identifier: MIT
#include "text/utf8.hpp"

#include <gtest/gtest.h>

namespace {

using text::Utf8Status;

// Runs the UTF-8 decoder over a table of byte strings, then checks the encoder by decoding what it
// appends. Each row of the table becomes a test of its own, with the expected status, length and
// character. The round trip relies on the same decoder, so when both fail, look at the table's
// failures first.
struct Decoding {
    const char* what;
    std::string bytes;
    Utf8Status status;
    std::size_t length;
    char32_t code;
};

// GoogleTest finds this overload by the argument's type and prints the row's name in place of its
// raw contents.
void PrintTo(const Decoding& c, std::ostream* os) { *os << c.what; }

class Utf8Decode : public ::testing::TestWithParam<Decoding> {};

TEST_P(Utf8Decode, StatusLengthAndCharacter) {
    const Decoding& c = GetParam();
    const text::Utf8Char u = text::decode_utf8(c.bytes);
    EXPECT_EQ(u.status, c.status);
    EXPECT_EQ(u.length, c.length);
    // The character is compared only for a valid form; the 0 in the other rows is a filler, not an
    // expected result.
    if (c.status == Utf8Status::ok) {
        EXPECT_EQ(u.code, c.code);
    }
}

// For a refused form the length tells how far its shape held: E2 82 41 gives 2, as 41 continues
// nothing, while the overlong E0 80 AF gives all 3. F5 still counts as a lead of four and is
// refused with length 4, unlike F8, which gives 1. The row names become test names, so they must
// be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Forms, Utf8Decode,
    ::testing::Values(
        Decoding{"ascii", "Ab", Utf8Status::ok, 1, U'A'},
        Decoding{"nul", std::string(1, '\0'), Utf8Status::ok, 1, 0},
        Decoding{"two_bytes", "\xC3\xA9x", Utf8Status::ok, 2, U'\u00E9'},
        Decoding{"three_bytes", "\xE2\x95\x94", Utf8Status::ok, 3, U'\u2554'},
        Decoding{"four_bytes", "\xF0\x9F\x98\x80", Utf8Status::ok, 4, U'\U0001F600'},
        Decoding{"last_character", "\xF4\x8F\xBF\xBF", Utf8Status::ok, 4, U'\U0010FFFF'},
        Decoding{"lone_continuation", "\x80\x80", Utf8Status::invalid, 1, 0},
        Decoding{"c0_never_starts", "\xC0\x80", Utf8Status::invalid, 1, 0},
        Decoding{"c1_never_starts", "\xC1\xBF", Utf8Status::invalid, 1, 0},
        Decoding{"f8_never_starts", "\xF8\x88\x80\x80\x80", Utf8Status::invalid, 1, 0},
        Decoding{"ff", "\xFF", Utf8Status::invalid, 1, 0},
        Decoding{"overlong_three", "\xE0\x80\xAF", Utf8Status::invalid, 3, 0},
        Decoding{"overlong_four", "\xF0\x80\x80\xAF", Utf8Status::invalid, 4, 0},
        Decoding{"surrogate", "\xED\xA0\x80", Utf8Status::invalid, 3, 0},
        Decoding{"above_10ffff", "\xF4\x90\x80\x80", Utf8Status::invalid, 4, 0},
        Decoding{"f5_out_of_range", "\xF5\x80\x80\x80", Utf8Status::invalid, 4, 0},
        Decoding{"broken_after_the_lead", "\xE2\x41\x42", Utf8Status::invalid, 1, 0},
        Decoding{"broken_in_the_middle", "\xE2\x82\x41", Utf8Status::invalid, 2, 0},
        Decoding{"lead_alone", "\xE2", Utf8Status::incomplete, 1, 0},
        Decoding{"two_of_three", "\xE2\x82", Utf8Status::incomplete, 2, 0},
        Decoding{"three_of_four", "\xF0\x9F\x98", Utf8Status::incomplete, 3, 0}),
    [](const ::testing::TestParamInfo<Decoding>& info) { return std::string(info.param.what); });

// Every length of form, at its edges, comes back as it went in.
TEST(Utf8Append, DecodesBackToTheSameCharacter) {
    // The values stand on both sides of each change of length, such as 7FF in two bytes and 800 in
    // three. D7FF and E000 enclose the surrogates, which the decoder refuses.
    const struct {
        char32_t code;
        std::size_t length;
    } cases[] = {{0x00, 1},   {0x7F, 1},   {0x80, 2},   {0x7FF, 2},   {0x800, 3},
                 {0xD7FF, 3}, {0xE000, 3}, {0xFFFF, 3}, {0x10000, 4}, {0x10FFFF, 4}};
    for (const auto& c : cases) {
        // A fresh string for each case, since the encoder appends and the size below must count
        // one character alone.
        std::string s;
        text::append_utf8(s, c.code);
        EXPECT_EQ(s.size(), c.length) << std::hex << static_cast<unsigned>(c.code);
        const text::Utf8Char u = text::decode_utf8(s);
        EXPECT_EQ(u.status, Utf8Status::ok) << std::hex << static_cast<unsigned>(c.code);
        EXPECT_EQ(u.length, c.length);
        EXPECT_EQ(u.code, c.code);
    }
}

}  // namespace
