// SPDX-License-Identifier: MIT
#include "pc/font.hpp"

#include <gtest/gtest.h>

#include "text/codepage.hpp"
#include "text/cp437.hpp"

namespace {

// Checks glyph bitmaps by their shape, with small predicates over the rows of a glyph, one byte to
// a row and one bit to a dot. The first tests apply them to the default font, called with a
// character alone. The last test walks every code page and compares its glyphs with that default
// font, going through Unicode to find the same character there.
bool blank(const pc::Glyph& g) {
    for (auto row : g)
        if (row) return false;
    return true;
}

// One row with all eight dots set is enough; it reaches both edges, so neighbouring cells join
// into a line.
bool has_full_row(const pc::Glyph& g) {
    for (auto row : g)
        if (row == 0xFF) return true;
    return false;
}

// Looks for a bit that is set in every row; a single row without it rules that column out.
bool has_full_column(const pc::Glyph& g) {
    for (int bit = 0; bit < 8; ++bit) {
        bool all = true;
        for (auto row : g) all = all && (row & (1 << bit));
        if (all) return true;
    }
    return false;
}

// The range leaves out its end, so 0 to 7 and 7 to 14 cover the 14 rows once each. The caller must
// keep it inside the glyph.
bool rows_are(const pc::Glyph& g, int from, int to, std::uint8_t value) {
    for (int r = from; r < to; ++r)
        if (g[r] != value) return false;
    return true;
}

TEST(Font, BlankCharactersAreBlank) {
    for (int ch : {0x00, 0x20, 0xFF})
        EXPECT_TRUE(blank(pc::glyph(static_cast<std::uint8_t>(ch)))) << ch;
}

TEST(Font, EveryPrintableCharacterHasAGlyph) {
    // Stops before 0xFF and skips 0x20, which the test above requires to be blank.
    for (int ch = 1; ch < 0xFF; ++ch) {
        if (ch == 0x20) continue;
        EXPECT_FALSE(blank(pc::glyph(static_cast<std::uint8_t>(ch)))) << "glyph " << std::hex << ch;
    }
}

TEST(Font, BlockAndLineShapes) {
    struct Case {
        std::uint8_t ch;
        const char* what;
        // A plain function pointer, so the helpers above and lambdas without captures both fit.
        bool (*check)(const pc::Glyph&);
    };
    // The high bit is the leftmost dot: the left half block is 0xF0 in each row, the right half
    // 0x0F.
    const Case cases[] = {
        {0xDB, "full block all ones", [](const pc::Glyph& g) { return rows_are(g, 0, 14, 0xFF); }},
        {0xDF, "upper half block",
         [](const pc::Glyph& g) { return rows_are(g, 0, 7, 0xFF) && rows_are(g, 7, 14, 0); }},
        {0xDC, "lower half block",
         [](const pc::Glyph& g) { return rows_are(g, 0, 7, 0) && rows_are(g, 7, 14, 0xFF); }},
        {0xDD, "left half block", [](const pc::Glyph& g) { return rows_are(g, 0, 14, 0xF0); }},
        {0xDE, "right half block", [](const pc::Glyph& g) { return rows_are(g, 0, 14, 0x0F); }},
        {0xC4, "horizontal line", has_full_row},
        {0xCD, "double horizontal line", has_full_row},
        {0xC5, "cross", [](const pc::Glyph& g) { return has_full_row(g) && has_full_column(g); }},
        {0xB3, "vertical line", has_full_column},
        {0xBA, "double vertical line", has_full_column},
        {'A', "letter", [](const pc::Glyph& g) { return !blank(g) && !has_full_row(g); }},
    };
    for (const auto& c : cases) EXPECT_TRUE(c.check(pc::glyph(c.ch))) << c.what;
}

}  // namespace

namespace {

// Each code page has a font of its own: every character has a glyph, and a character that
// code page 437 has too looks as it does there.
TEST(Font, EveryCodePageHasItsOwnGlyphs) {
    for (text::CodePage page : text::kCodePages) {
        int own = 0;
        for (int ch = 1; ch < 0xFF; ++ch) {
            const auto byte = static_cast<std::uint8_t>(ch);
            if (ch == 0x20) continue;
            EXPECT_FALSE(blank(pc::glyph(page, byte)))
                << static_cast<int>(page) << " " << std::hex << ch;
            // The same character may stand at another byte in 437, so the glyphs are matched by
            // character, not by byte.
            const auto in437 = text::unicode_to_cp437(text::to_unicode(page, byte));
            if (in437) {
                EXPECT_EQ(pc::glyph(page, byte), pc::glyph(*in437))
                    << static_cast<int>(page) << " " << std::hex << ch;
            } else {
                // Adds one when the glyph differs from the one 437 has at this byte.
                own += pc::glyph(page, byte) != pc::glyph(byte);
            }
        }
        // The characters 437 lacks are drawn, not left as 437's.
        if (page != text::CodePage::cp437) {
            // 437 is exempt, as it lacks none of its own characters.
            EXPECT_GT(own, 30) << static_cast<int>(page);
        }
    }
    // The Cyrillic capital A of 866 stands where 437 has C cedilla.
    EXPECT_NE(pc::glyph(text::CodePage::cp866, 0x80), pc::glyph(0x80));
}

}  // namespace
