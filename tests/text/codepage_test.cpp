// SPDX-License-Identifier: MIT
#include "text/codepage.hpp"

#include <gtest/gtest.h>

#include <set>

#include "text/cp437.hpp"
#include "text/utf8.hpp"

namespace {

using text::CodePage;

// Letters each page is known for, from the code page charts.
TEST(CodePage, MapsTheLettersOfEachPage) {
    struct Case {
        CodePage page;
        std::uint8_t byte;
        char32_t shows;
    };
    const Case cases[] = {
        {CodePage::cp850, 0x9B, U'ø'}, {CodePage::cp850, 0xD5, U'ı'}, {CodePage::cp850, 0xB5, U'Á'},
        {CodePage::cp850, 0xC4, U'─'}, {CodePage::cp852, 0x85, U'ů'}, {CodePage::cp852, 0x9F, U'č'},
        {CodePage::cp852, 0xFD, U'ř'}, {CodePage::cp852, 0xA5, U'ą'}, {CodePage::cp866, 0x80, U'А'},
        {CodePage::cp866, 0x9F, U'Я'}, {CodePage::cp866, 0xA0, U'а'}, {CodePage::cp866, 0xE0, U'р'},
        {CodePage::cp866, 0xEF, U'я'}, {CodePage::cp866, 0xF0, U'Ё'}, {CodePage::cp866, 0xFC, U'№'},
        {CodePage::cp866, 0xB0, U'░'}, {CodePage::cp437, 0x82, U'é'},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text::to_unicode(c.page, c.byte), c.shows)
            << static_cast<int>(c.page) << " " << static_cast<int>(c.byte);
}

// The lower half is code page 437's on every page, the PC's control pictures included; no
// byte shows as a control code on a terminal; and every byte of the upper half is a
// character of its own (850 and 852 repeat the pictures of 14h and 15h, pilcrow and
// section sign, there).
TEST(CodePage, EveryPageSharesTheLowerHalfAndMapsEachByteToItsOwnCharacter) {
    for (CodePage page : text::kCodePages) {
        std::set<char32_t> seen;
        for (int b = 0; b < 256; ++b) {
            const auto byte = static_cast<std::uint8_t>(b);
            const char32_t u = text::to_unicode(page, byte);
            if (b < 0x80) {
                EXPECT_EQ(u, text::cp437_to_unicode(byte)) << b;
            }
            EXPECT_FALSE(u < 0x20 || (u >= 0x7F && u < 0xA0)) << static_cast<int>(page) << " " << b;
            if (b >= 0x80) {
                EXPECT_TRUE(seen.insert(u).second) << static_cast<int>(page) << " " << b;
            }
            std::string utf8;
            EXPECT_EQ(text::to_utf8(page, byte), (text::append_utf8(utf8, u), utf8));
        }
    }
}

TEST(CodePage, NumbersNameOnlyTheKnownPages) {
    EXPECT_EQ(text::code_page_numbered(866), CodePage::cp866);
    EXPECT_EQ(text::code_page_numbered(437), CodePage::cp437);
    for (long n : {0L, -437L, 1251L, 65001L}) EXPECT_FALSE(text::code_page_numbered(n)) << n;
}

}  // namespace
