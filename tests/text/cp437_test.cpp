// SPDX-License-Identifier: MIT
#include "text/cp437.hpp"

#include <gtest/gtest.h>

#include <set>

#include "text/ascii.hpp"
#include "text/utf8.hpp"

namespace {

// Checks the code page 437 table in both directions, the UTF-8 string of each byte, and the ASCII
// case helpers. Spot values pin single characters, while loops over the byte values check the
// table as a whole. The tests share no state, so they can run in any order.
TEST(Cp437, MapsTheShownCharacters) {
    struct {
        unsigned byte;
        char32_t ch;
    } cases[] = {{0x00, U' '},      {0x01, U'\u263A'}, {0x02, U'\u263B'}, {0x03, U'\u2665'},
                 {0x0A, U'\u25D9'}, {0x1A, U'\u2192'}, {0x1B, U'\u2190'}, {0x1F, U'\u25BC'},
                 {0x20, U' '},      {0x41, U'A'},      {0x7E, U'~'},      {0x7F, U'\u2302'},
                 {0x80, U'\u00C7'}, {0x8E, U'\u00C4'}, {0xB3, U'\u2502'}, {0xC4, U'\u2500'},
                 {0xC9, U'\u2554'}, {0xDB, U'\u2588'}, {0xE1, U'\u00DF'}, {0xFE, U'\u25A0'},
                 {0xFF, U'\u00A0'}};
    for (const auto& c : cases)
        EXPECT_EQ(text::cp437_to_unicode(static_cast<std::uint8_t>(c.byte)), c.ch) << c.byte;
}

TEST(Cp437, NoByteMapsToAControlCharacterAndAllRoundTrip) {
    for (unsigned b = 0; b < 256; ++b) {
        char32_t c = text::cp437_to_unicode(static_cast<std::uint8_t>(b));
        EXPECT_GE(c, U' ') << b;
        // The check above lets DEL and the C1 controls through, so 7Fh to 9Fh is ruled out here;
        // byte FFh gives U+00A0, just past that range.
        EXPECT_FALSE(c >= 0x7F && c < 0xA0) << b;
        auto back = text::unicode_to_cp437(c);
        // Stops the test on an empty result, because the next line dereferences it.
        ASSERT_TRUE(back.has_value()) << b;
        // Bytes 00h and 20h both show as U+0020, so the way back can give only one of them: 00h
        // returns as 20h, and every other byte as itself.
        EXPECT_EQ(*back, b == 0 ? 0x20 : b);
    }
    EXPECT_FALSE(text::unicode_to_cp437(U'\u20AC').has_value());  // the euro sign came later
}

TEST(Cp437, UnicodeMappingIsOneToOneApartFromTheBlank) {
    std::set<char32_t> seen;
    // Starts at 1 because 00h shares its blank with 20h and would make the insert of 20h fail.
    for (int ch = 1; ch < 256; ++ch)
        EXPECT_TRUE(seen.insert(text::cp437_to_unicode(static_cast<std::uint8_t>(ch))).second)
            << ch;
    EXPECT_EQ(text::cp437_to_unicode(0x00), U' ');
    EXPECT_EQ(text::cp437_to_unicode(0x01), U'\u263A');
    EXPECT_EQ(text::cp437_to_unicode(0x7F), U'\u2302');
    EXPECT_EQ(text::cp437_to_unicode(0xB3), U'\u2502');
    EXPECT_EQ(text::cp437_to_unicode(0xE1), U'\u00DF');
}

// The UTF-8 form of every byte is that of its character, whole and alone.
TEST(Cp437, Utf8FormOfEveryByte) {
    EXPECT_EQ(text::cp437_utf8(0x01), "\xE2\x98\xBA");
    EXPECT_EQ(text::cp437_utf8(0x82), "\xC3\xA9");
    EXPECT_EQ(text::cp437_utf8('A'), "A");
    for (unsigned b = 0; b < 256; ++b) {
        const std::string& s = text::cp437_utf8(static_cast<std::uint8_t>(b));
        const text::Utf8Char u = text::decode_utf8(s);
        EXPECT_EQ(u.status, text::Utf8Status::ok) << b;
        // The decoder stops after one character, so equal lengths show that nothing follows it:
        // 82h gives C3 A9, length 2 of 2.
        EXPECT_EQ(u.length, s.size()) << b;
        EXPECT_EQ(u.code, text::cp437_to_unicode(static_cast<std::uint8_t>(b))) << b;
    }
}

// Only ASCII letters change case: code page 437 letters keep their bytes.
TEST(Ascii, CaseOfAsciiLettersOnly) {
    EXPECT_EQ(text::ascii_upper("file_id.diz ~1"), "FILE_ID.DIZ ~1");
    // The last four characters stand just outside the letter ranges: @ is 40h and [ is 5Bh, so a
    // range one too wide would turn them into ` and {.
    EXPECT_EQ(text::ascii_lower("FILE_ID.DIZ @[`{"), "file_id.diz @[`{");
    EXPECT_EQ(text::ascii_upper("caf\x82"), "CAF\x82");
    EXPECT_EQ(text::ascii_upper("\xE9"), "\xE9");
    EXPECT_TRUE(text::ascii_iequal("Games.Zip", "GAMES.ZIP"));
    EXPECT_FALSE(text::ascii_iequal("GAMES.ZIP", "GAMES.ZI"));
    EXPECT_FALSE(text::ascii_iequal("\x82", "\x90"));  // e acute and E acute are other bytes
}

}  // namespace
