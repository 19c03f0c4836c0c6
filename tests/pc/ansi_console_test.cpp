// SPDX-License-Identifier: MIT
// The ANSI.SYS console driver on the emulated display, checked cell for cell (character and
// colour) against an independent renderer: libvterm fed the same bytes, the characters
// mapped from code page 437 to UTF-8. Where ANSI.SYS differs from a VT100 by design (the
// home after 2J, the immediate wrap, the ESC shown as a glyph) the expected screen is
// stated by hand.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>

#include "pc/console_device.hpp"
#include "pc/display.hpp"
#include "support/ansi_reference.hpp"
#include "text/cp437.hpp"
#include "text/utf8.hpp"

namespace {

using kelpot::testing::csi;
using kelpot::testing::expect_same_cells;
using kelpot::testing::kAnsiFixtures;
using kelpot::testing::reference;
using kelpot::testing::Screen;

// The display after the bytes went through the driver, from a screen of grey blanks.
Screen driven(std::string_view bytes, pc::AnsiConsole& console) {
    pc::Display d;
    d.set_mode(pc::VideoMode::Text);
    for (char ch : bytes) console.write(d, static_cast<std::uint8_t>(ch), 7);
    Screen out;
    out.cells = d.cells();
    out.cursor_row = d.cursor_row();
    out.cursor_col = d.cursor_col();
    return out;
}
Screen driven(std::string_view bytes) {
    pc::AnsiConsole console;
    return driven(bytes, console);
}

class AgainstLibvterm : public ::testing::TestWithParam<kelpot::testing::AnsiFixture> {};

TEST_P(AgainstLibvterm, ScreenEqualsTheReferenceCellForCell) {
    const Screen got = driven(GetParam().bytes);
    expect_same_cells(got, reference(GetParam().bytes));
}

INSTANTIATE_TEST_SUITE_P(Sequences, AgainstLibvterm, ::testing::ValuesIn(kAnsiFixtures),
                         [](const auto& info) { return std::string(info.param.name); });

// The cursor after the cursor sequences is libvterm's too.
TEST(AnsiConsole, CursorMovesAsTheReference) {
    for (const std::string& bytes :
         {csi("10;20H"), csi("5;70f") + "abc", csi("12;40H") + csi("3A") + csi("2C"),
          csi("99;99H") + csi("D"), csi("2;2H") + csi("s") + csi("9;9H") + csi("u")}) {
        const Screen got = driven(bytes);
        const Screen want = reference(bytes);
        EXPECT_EQ(got.cursor_row, want.cursor_row) << bytes.substr(1);
        EXPECT_EQ(got.cursor_col, want.cursor_col) << bytes.substr(1);
    }
}

// Hidden text: the foreground is the background, blink kept.
TEST(AnsiConsole, HiddenTextTakesTheBackgroundColour) {
    const Screen s =
        driven(csi("1;33;44m") + "a" + csi("8m") + "b" + csi("5m") + "c" + csi("0m") + "d");
    EXPECT_EQ(s.cells[0], (pc::Cell{'a', 0x1E}));
    EXPECT_EQ(s.cells[1], (pc::Cell{'b', 0x11}));
    EXPECT_EQ(s.cells[2], (pc::Cell{'c', 0x91}));
    EXPECT_EQ(s.cells[3], (pc::Cell{'d', 0x07}));
}

// Where ANSI.SYS is not a VT100.
TEST(AnsiConsole, EraseDisplayHomesTheCursorAndFillsInTheCurrentColours) {
    const Screen s = driven("text" + csi("12;12H") + csi("1;37;44m") + csi("2J") + "A");
    EXPECT_EQ(s.cells[0], (pc::Cell{'A', 0x1F}));
    EXPECT_EQ(s.cells[1], (pc::Cell{' ', 0x1F}));
    EXPECT_EQ(s.cells[pc::kRows * pc::kCols - 1], (pc::Cell{' ', 0x1F}));
    EXPECT_EQ(s.cursor_row, 0);
    EXPECT_EQ(s.cursor_col, 1);
}

TEST(AnsiConsole, WrapIsImmediateAsTheBiosDoesIt) {
    // Eighty characters and CR LF leave an empty row, as on the PC.
    const Screen s = driven(std::string(80, 'x') + "\r\nnext");
    EXPECT_EQ(s.cells[pc::kCols].ch, ' ');
    EXPECT_EQ(s.cells[2 * pc::kCols].ch, 'n');
    // Wrap off: the last column is written over, the cursor stays there.
    const Screen off = driven(csi("=7l") + std::string(79, '-') + "abc");
    EXPECT_EQ(off.cells[79].ch, 'c');
    EXPECT_EQ(off.cursor_row, 0);
    EXPECT_EQ(off.cursor_col, 79);
    // A tab in the last column with wrap off ends there.
    const Screen tab = driven(csi("=7l") + csi("1;80H") + "\tz");
    EXPECT_EQ(tab.cells[79].ch, 'z');
}

TEST(AnsiConsole, ALineFeedOnTheLastRowScrollsInTheCurrentColours) {
    const Screen s = driven("top\r\n" + csi("25;1H") + csi("42m") + "bottom\r\n");
    EXPECT_EQ(s.cells[0].ch, ' ');  // "top" scrolled off
    EXPECT_EQ(s.cells[23 * pc::kCols].ch, 'b');
    EXPECT_EQ(s.cells[24 * pc::kCols], (pc::Cell{' ', 0x27}));
}

// Sequences ANSI.SYS does not know, or that are broken off, and what shows of them.
TEST(AnsiConsole, UnknownAndMalformedSequences) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* shows;  // row 1, as code page 437 bytes
    };
    const Case cases[] = {
        {"unknown final letter swallowed", "a" + csi("5x") + "b", "ab"},
        {"device status report swallowed", "a" + csi("6n") + "b", "ab"},
        {"key reassignment swallowed whole", "a" + csi("0;59;\"DEL *.*\";13p") + "b", "ab"},
        {"quoted string holding a final letter", "a" + csi("\"m;H\"p") + "b", "ab"},
        {"private modes other than wrap ignored", "a" + csi("?25l") + csi("=3h") + "b", "ab"},
        {"intermediate byte swallows the sequence", "a" + csi("1 q") + "b", "ab"},
        {"ESC without [ shows as its glyph",
         "a\x1b"
         "cb",
         "a\x1b"
         "cb"},
        {"ESC ESC [ starts a sequence after the glyph", "a\x1b\x1b[1mb",
         "a\x1b"
         "b"},
        {"control code breaks the sequence and is written",
         "a\x1b[1\x01"
         "b",
         "a\x01"
         "b"},
        {"byte above 7Eh breaks the sequence and is written",
         "a\x1b[3\xDB"
         "b",
         "a\xDB"
         "b"},
        {"quoted string broken off by a line end", "a" + csi("0;\"dir\r") + "b", "b"},
        {"huge numbers saturate", csi("99999999999999999999H") + "X", ""},
        {"many parameters", csi("0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;1m") + "a", "a"},
    };
    for (const Case& c : cases) {
        const Screen s = driven(c.bytes);
        std::string row;
        for (int col = 0; col < pc::kCols; ++col) row.push_back(static_cast<char>(s.cells[col].ch));
        while (!row.empty() && row.back() == ' ') row.pop_back();
        EXPECT_EQ(row, c.shows) << c.what;
    }
    // Saturated coordinates stop at the screen's edge.
    const Screen huge = driven(csi("99999999999999999999;99999999999H") + csi("D") + "X");
    EXPECT_EQ(huge.cells[pc::kRows * pc::kCols - 2].ch, 'X');
}

// The driver is resident: colours carry over from one program to the next, and a sequence
// cut between two writes of one program goes on.
TEST(AnsiConsole, StateLastsFromOneOutputToTheNext) {
    pc::AnsiConsole console;
    pc::Display d;
    auto feed = [&](std::string_view bytes) {
        for (char ch : bytes) console.write(d, static_cast<std::uint8_t>(ch), 7);
    };
    feed("\x1b[1;3");
    feed("1mred");
    EXPECT_EQ(d.cell(0, 0), (pc::Cell{'r', 0x0C}));
    EXPECT_EQ(console.attribute(), 0x0C);
    // A sequence the program left unfinished is not continued by the next program.
    feed("\x1b[");
    console.program_ended();
    feed("Hi");
    EXPECT_EQ(d.cell(0, 3), (pc::Cell{'H', 0x0C}));
}

// On the graphics screen the glyphs are drawn in the colour given and erasing clears pixels.
TEST(AnsiConsole, GraphicsScreenDrawsGlyphsAndErasesPixels) {
    pc::AnsiConsole console;
    pc::Display d;
    d.set_mode(pc::VideoMode::Graphics);
    d.fill_rect(0, 0, pc::kWidth - 1, pc::kHeight - 1, 3);
    for (char ch : csi("1;1H") + "\xDB" + csi("K"))
        console.write(d, static_cast<std::uint8_t>(ch), 14);
    EXPECT_EQ(d.pixel(3, 5), 14);               // the full block in colour 14
    EXPECT_EQ(d.pixel(8 + 3, 5), 0);            // erased to the end of the row
    EXPECT_EQ(d.pixel(3, pc::kCellHeight), 3);  // the next row untouched
}

}  // namespace
