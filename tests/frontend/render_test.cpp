// SPDX-License-Identifier: MIT
// The terminal renderer read back through a real terminal emulator (libvterm): every cell
// must come out as its character in its colours, and only changes may be written.
#include "frontend/render.hpp"

#include <gtest/gtest.h>
#include <png.h>
#include <vterm.h>

#include <cstdio>
#include <memory>
#include <string>

#include "frontend/cell_match.hpp"
#include "frontend/colour.hpp"
#include "frontend/snapshot.hpp"
#include "pc/font.hpp"
#include "text/codepage.hpp"
#include "text/cp437.hpp"

namespace {

using frontend::ColourDepth;
using frontend::Renderer;
using frontend::TermSize;

// Owns one libvterm instance that the tests feed the renderer's bytes into and then read back cell
// by cell. The renderer remembers what it last wrote, so one Terminal must stay paired with one
// Renderer and see its output whole and in order.
class Terminal {
  public:
    Terminal(int rows, int cols) : vt_(vterm_new(rows, cols)) {
        // Must be on before anything is fed: the renderer writes characters such as U+263A as
        // several UTF-8 bytes, which would otherwise come out as several cells.
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        // libvterm wants a reset before the screen is used; the 1 asks for a hard one, so the test
        // starts from a cleared screen.
        vterm_screen_reset(screen_, 1);
    }
    // The screen belongs to the VTerm and goes with it, so screen_ needs no call of its own.
    ~Terminal() { vterm_free(vt_); }
    void feed(const std::string& s) { vterm_input_write(vt_, s.data(), s.size()); }

    struct Seen {
        char32_t ch;
        pc::Rgb fg, bg;
        bool blink;
    };
    // Row and column count from 0 on the terminal, not in the display model. When the renderer
    // shows a later part of the screen, the caller has to add the top row itself.
    Seen at(int row, int col) const {
        VTermScreenCell c;
        vterm_screen_get_cell(screen_, VTermPos{row, col}, &c);
        // A cell's colour may be held as a palette index, so it has to be converted before its rgb
        // members can be read. The conversion writes in place, which is why the lambda takes its
        // colour by value.
        auto rgb = [this](VTermColor colour) {
            vterm_screen_convert_color_to_rgb(screen_, &colour);
            return pc::Rgb{colour.rgb.red, colour.rgb.green, colour.rgb.blue};
        };
        // A cell that was erased or not yet written holds 0 in chars[0]. It is read as a space, so
        // that a blank compares the same however the renderer made it.
        return Seen{c.chars[0] ? static_cast<char32_t>(c.chars[0]) : U' ', rgb(c.fg), rgb(c.bg),
                    c.attrs.blink != 0};
    }

  private:
    VTerm* vt_;
    VTermScreen* screen_;
};

// The three byte values that show as an empty cell come back as a plain space. Without this 0xFF
// would be expected as the no-break space of code page 437, which looks the same but compares
// unequal.
char32_t shown_char(std::uint8_t ch) {
    return (ch == 0x00 || ch == 0x20 || ch == 0xFF) ? U' ' : text::cp437_to_unicode(ch);
}

// Every non-blank cell's character and colours, every cell's background.
void expect_text_screen(const pc::Display& d, const Terminal& t, int top, int rows) {
    // Terminal row r is compared with model row r + top, so top + rows must stay within the
    // model's rows: top 1 with 24 rows checks model rows 1 to 24. A failed ASSERT leaves this
    // helper at the first wrong cell, but the calling test carries on.
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < pc::kCols; ++c) {
            const pc::Cell cell = d.cell(r + top, c);
            const auto seen = t.at(r, c);
            SCOPED_TRACE("row " + std::to_string(r + top) + " col " + std::to_string(c));
            ASSERT_EQ(seen.ch, shown_char(cell.ch));
            // Bit 7 means blinking here, so three bits are left for the background: attribute 0x9E
            // is colour 14 on colour 1, blinking.
            ASSERT_EQ(seen.bg, pc::text_rgb((cell.attr >> 4) & 7));
            // A space shows no foreground, so the renderer may leave any colour there, and
            // blinking cannot be seen either.
            if (seen.ch != U' ') {
                ASSERT_EQ(seen.fg, pc::text_rgb(cell.attr & 15));
                ASSERT_EQ(seen.blink, (cell.attr & 0x80) != 0);
            }
        }
    }
}

// Renders a frame into the terminal; returns the bytes written.
std::string draw(Renderer& r, const pc::Display& d, Terminal& t, TermSize size = {25, 80}) {
    // The size must be the one the Terminal was made with, or cursor moves and line ends would
    // land in other cells than the renderer thinks. The default fits a 25 by 80 terminal.
    std::string out;
    r.render(d, size, out);
    t.feed(out);
    return out;
}

// The cell number i drives both values. The character runs through its 256 values, and since 7 and
// 256 share no factor the attribute does too, but a character meets the same attribute each time:
// 1 goes with 7, 2 with 14. With 80 columns row 16 repeats row 0, as 16 * 80 is 5 * 256.
pc::Display every_char_and_attribute() {
    pc::Display d;
    d.set_mode(pc::VideoMode::Text);
    for (int r = 0; r < pc::kRows; ++r)
        for (int c = 0; c < pc::kCols; ++c) {
            const int i = r * pc::kCols + c;
            d.set_cell(r, c,
                       pc::Cell{static_cast<std::uint8_t>(i % 256),
                                static_cast<std::uint8_t>((i * 7) % 256)});
        }
    return d;
}

TEST(Renderer, TextScreenReadsBackCellForCell) {
    pc::Display d = every_char_and_attribute();
    Renderer r(ColourDepth::TrueColour);
    Terminal t(25, 80);
    draw(r, d, t);
    expect_text_screen(d, t, 0, 25);
}

// Another code page's characters, and bit 7 as the bright backgrounds of iCE colours; a
// screen drawn before the code page changed is drawn again in the new one.
TEST(Renderer, TextScreenInTheCodePageAndWithBrightBackgrounds) {
    pc::Display d = every_char_and_attribute();
    Renderer r(ColourDepth::TrueColour);
    Terminal t(25, 80);
    draw(r, d, t);
    // No cell's bytes change between the two draws. The renderer has to notice the new page and
    // the new meaning of bit 7 by itself; comparing cells alone would write nothing.
    d.set_code_page(text::CodePage::cp866);
    d.set_bright_backgrounds(true);
    draw(r, d, t);
    for (int row = 0; row < pc::kRows; ++row) {
        for (int c = 0; c < pc::kCols; ++c) {
            const pc::Cell cell = d.cell(row, c);
            const auto seen = t.at(row, c);
            SCOPED_TRACE("row " + std::to_string(row) + " col " + std::to_string(c));
            const bool blank = cell.ch == 0x00 || cell.ch == 0x20 || cell.ch == 0xFF;
            ASSERT_EQ(seen.ch, blank ? U' ' : text::to_unicode(text::CodePage::cp866, cell.ch));
            // Four bits of background now: attribute 0x9E gives background 9 where the blinking
            // form gives 1.
            ASSERT_EQ(seen.bg, pc::text_rgb((cell.attr >> 4) & 15));
            ASSERT_FALSE(seen.blink);
        }
    }
}

// Bytes 00h to 1Fh and 7Fh are pictures on a PC screen but commands to a terminal. Passed through
// as they are, 1Bh would start an escape sequence and 0Ah would move the cursor.
TEST(Renderer, NoByteOfTheModelReachesTheTerminalAsAControl) {
    pc::Display d;
    d.set_mode(pc::VideoMode::Text);
    for (int c = 0; c < 32; ++c) d.set_cell(0, c, pc::Cell{static_cast<std::uint8_t>(c), 7});
    d.set_cell(0, 32, pc::Cell{0x7F, 7});
    Renderer r(ColourDepth::TrueColour);
    std::string out;
    r.render(d, {25, 80}, out);
    // Every ESC in the output starts a sequence the renderer wrote: CSI, nothing else.
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Where char is signed, the UTF-8 bytes from 80h up would be negative and fail the test
        // for 20h below, hence the cast.
        const auto b = static_cast<unsigned char>(out[i]);
        if (b == 0x1B) {
            ASSERT_LT(i + 1, out.size());
            EXPECT_EQ(out[i + 1], '[');
        } else {
            // This rules out carriage returns and line feeds as well, so the renderer has to place
            // its rows with CSI sequences.
            EXPECT_TRUE(b >= 0x20) << "control byte " << int(b) << " at " << i;
        }
    }
    // The loop above would also pass if the renderer dropped these characters, so three of them
    // are looked for in their Unicode form.
    EXPECT_NE(out.find("\u263A"), std::string::npos);  // 01h
    EXPECT_NE(out.find("\u2190"), std::string::npos);  // 1Bh
    EXPECT_NE(out.find("\u2302"), std::string::npos);  // 7Fh
}

TEST(Renderer, WritesOnlyWhatChanged) {
    pc::Display d = every_char_and_attribute();
    Renderer r(ColourDepth::TrueColour);
    Terminal t(25, 80);
    draw(r, d, t);
    EXPECT_EQ(draw(r, d, t), "") << "an unchanged screen writes nothing";

    // Cell (12, 40) is number 1000 and held character 232 with attribute 0x58, so both the
    // character and the colours change. The limit of 64 bytes leaves room for a cursor move, two
    // 24-bit colours and the character, not for a row.
    d.set_cell(12, 40, pc::Cell{'Q', 0x1E});
    EXPECT_LT(draw(r, d, t).size(), 64u) << "one changed cell costs one cell's bytes";
    expect_text_screen(d, t, 0, 25);
}

// Rows that moved up (the text window under line ends, the whole screen under a command's
// output) are scrolled by the terminal, not written again; the rows that came in are drawn.
TEST(Renderer, RowsThatMovedUpAreNotRewritten) {
    struct Case {
        const char* name;
        int bottom;  // last row that scrolls: 23 the text window, 24 the whole screen
        int lines;
        TermSize size;
    } cases[] = {
        {"window by one", 23, 1, {25, 80}},          {"window by three", 23, 3, {25, 80}},
        {"screen by one", 24, 1, {25, 80}},          {"screen by three", 24, 3, {30, 100}},
        {"window, short terminal", 23, 2, {24, 80}}, {"window, narrow terminal", 23, 2, {25, 60}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pc::Display d = every_char_and_attribute();
        // With the cursor at home the terminal shows the model from row 0 even when it is a row
        // short, so the comparison below can use one row number for both.
        d.set_cursor(0, 0);
        Renderer r(ColourDepth::TrueColour);
        Terminal t(c.size.rows, c.size.cols);
        // The first frame has to write the whole visible screen, which makes its length the
        // measure for the second one.
        const std::size_t full = draw(r, d, t, c.size).size();
        for (int i = 0; i < c.lines; ++i) {
            // Scrolls one row at a time, as a program printing lines would, with no frame drawn in
            // between. The renderer has to find out for itself that the rows moved by c.lines.
            d.scroll_up(0, c.bottom, 0x1E);
            // A different letter for each row that comes in: after three steps a, b and c stand in
            // the last three rows of the window, so a wrong order or a missed row shows.
            d.set_cell(c.bottom, 5, pc::Cell{static_cast<std::uint8_t>('a' + i), 0x1E});
        }
        const std::string bytes = draw(r, d, t, c.size);
        // Moving up by n rows adds 80 * n to the cell numbers, which is no multiple of 256 for one
        // to three rows. Every moved cell therefore differs from what stood there, and a renderer
        // that compared in place would write nearly a full frame again.
        EXPECT_LT(bytes.size(), full / 2);
        // The terminal may be larger than the model (30 by 100) or smaller (25 by 60), so the
        // comparison keeps to the part they share.
        for (int row = 0; row < std::min(c.size.rows, pc::kRows); ++row)
            for (int col = 0; col < std::min(c.size.cols, pc::kCols); ++col) {
                const pc::Cell cell = d.cell(row, col);
                const auto seen = t.at(row, col);
                ASSERT_EQ(seen.ch, shown_char(cell.ch)) << "row " << row << " col " << col;
                ASSERT_EQ(seen.bg, pc::text_rgb((cell.attr >> 4) & 7))
                    << "row " << row << " col " << col;
                if (seen.ch != U' ') {
                    ASSERT_EQ(seen.fg, pc::text_rgb(cell.attr & 15)) << "row " << row;
                }
            }
    }
}

TEST(Renderer, ShortTerminalScrollsTheCursorRowIntoView) {
    pc::Display d = every_char_and_attribute();
    // Rows 0 to 23 would fit, but the cursor is on row 24. The view has to start at 24 - 24 + 1 =
    // 1 to include it.
    d.set_cursor(24, 0);
    Renderer r(ColourDepth::TrueColour);
    Terminal t(24, 80);
    draw(r, d, t, {24, 80});
    EXPECT_EQ(r.top(), 1);
    expect_text_screen(d, t, 1, 24);

    // Back to the top when the cursor goes home.
    d.set_cursor(0, 0);
    // The model's cells are unchanged, yet they belong one row lower on the terminal. What the
    // renderer remembers has to follow the terminal's rows, not the model's.
    draw(r, d, t, {24, 80});
    EXPECT_EQ(r.top(), 0);
    expect_text_screen(d, t, 0, 24);
}

TEST(Renderer, GraphicsTextCellsComeBackAsTheirCharacters) {
    pc::Display d;
    d.set_mode(pc::VideoMode::Graphics);
    // Attribute 0 is now looked up as EGA colour 1, which is why the backgrounds below are
    // expected as ega_rgb(1) and not as colour 0.
    d.set_palette(0, 1);  // blue field
    const std::string text = "Extract FILE_ID.DIZ? \xC9\xCD\xBB \xB0\xB1\xB2 (Y/N)";
    // In graphics mode the text arrives as glyphs drawn in colour 14. The characters read back
    // below have to be recognised from the picture of each cell.
    for (std::size_t i = 0; i < text.size(); ++i)
        d.draw_glyph(3, static_cast<int>(4 + i), static_cast<std::uint8_t>(text[i]), 14);
    // A line drawn along a cell row's middle comes out as a line character.
    for (int x = 0; x < 80; ++x) d.set_pixel(x, 10 * 14 + 7, 14);
    Renderer r(ColourDepth::TrueColour);
    Terminal t(25, 80);
    draw(r, d, t);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto ch = static_cast<std::uint8_t>(text[i]);
        const auto seen = t.at(3, static_cast<int>(4 + i));
        EXPECT_EQ(seen.ch, shown_char(ch)) << "column " << 4 + i;
        EXPECT_EQ(seen.bg, pc::ega_rgb(1));
        if (seen.ch != U' ') {
            // 14 is an index into the palette and not a colour itself, so the expected value goes
            // through d.palette().
            EXPECT_EQ(seen.fg, pc::ega_rgb(d.palette(14)));
        }
    }
    const auto line = t.at(10, 3);
    EXPECT_EQ(line.ch, U'\u2500');
    EXPECT_EQ(line.fg, pc::ega_rgb(d.palette(14)));
}

// In another code page the graphics screen's text comes back as that page's characters.
TEST(Renderer, GraphicsTextCellsInTheCodePage) {
    pc::Display d;
    // The page is chosen before the glyphs are drawn, so drawing and recognising both work with
    // code page 866.
    d.set_code_page(text::CodePage::cp866);
    d.set_mode(pc::VideoMode::Graphics);
    // Letters unlike any Latin one, lines, shades and the numero sign.
    const std::string text = "\x8F\x86\x9F \xA8\xE2\xEB \xC9\xCD\xBB \xB0\xB1\xB2 \xFC";
    for (std::size_t i = 0; i < text.size(); ++i)
        d.draw_glyph(3, static_cast<int>(4 + i), static_cast<std::uint8_t>(text[i]), 14);
    Renderer r(ColourDepth::TrueColour);
    Terminal t(25, 80);
    draw(r, d, t);
    std::u32string seen;
    // Collected into one string, so a failure shows the whole text and not single cells.
    for (std::size_t i = 0; i < text.size(); ++i) seen += t.at(3, static_cast<int>(4 + i)).ch;
    EXPECT_EQ(seen, U"ПЖЯ иты ╔═╗ ░▒▓ №");
}

// Draws each of the 256 glyphs in colour 14 on 1, lets match_cell() name a character and two
// colours, and draws that answer again. The two pictures must agree in all 112 pixels.
TEST(CellMatch, MatchedGlyphReproducesEveryFontCellExactly) {
    for (int ch = 0; ch < 256; ++ch) {
        frontend::CellPixels px{};
        // A glyph is 14 bytes, one for each pixel row, with the leftmost pixel in bit 7; hence the
        // shift by 7 - x. CellPixels holds the same picture row by row at y * 8 + x.
        const pc::Glyph& g = pc::glyph(static_cast<std::uint8_t>(ch));
        for (int y = 0; y < 14; ++y)
            for (int x = 0; x < 8; ++x)
                px[static_cast<std::size_t>(y * 8 + x)] =
                    ((g[static_cast<std::size_t>(y)] >> (7 - x)) & 1) ? 14 : 1;
        const frontend::CellMatch m = frontend::match_cell(px);
        const pc::Glyph& got = pc::glyph(m.ch);
        for (int y = 0; y < 14; ++y)
            for (int x = 0; x < 8; ++x) {
                const bool on = (got[static_cast<std::size_t>(y)] >> (7 - x)) & 1;
                // Pixels are compared, not character codes, because the answer need not be unique:
                // blanks share one picture, and a full block is a blank with its colours swapped.
                ASSERT_EQ(on ? m.fg : m.bg, px[static_cast<std::size_t>(y * 8 + x)])
                    << "char " << ch;
            }
    }
}

// A one-pixel line in a drawing shows as a line character in its colour, wherever it lies
// in the cell and whatever areas lie beside it; an edge between two areas stays an edge.
TEST(CellMatch, ThinLinesShowInTheirColour) {
    // Each row of a case: 14 strings of 8 attribute digits (hex).
    struct Case {
        const char* what;
        std::array<const char*, 14> rows;
        // The expected answer. The character stands for the line's direction, not its exact place:
        // a line in pixel row 0 still gives 0xC4. The background is one of the areas beside the
        // line, as in the shadow case, where 8 fills five of the eight columns and 1 only two.
        std::uint8_t ch, fg, bg;
    } cases[] = {
        {"frame along the top",
         {"eeeeeeee", "11111111", "11111111", "11111111", "11111111", "11111111", "11111111",
          "11111111", "11111111", "11111111", "11111111", "11111111", "11111111", "11111111"},
         0xC4,
         14,
         1},
        {"line along the bottom",
         {"11111111", "11111111", "11111111", "11111111", "11111111", "11111111", "11111111",
          "11111111", "11111111", "11111111", "11111111", "11111111", "11111111", "ffffffff"},
         '_',
         15,
         1},  // the underscore's own pixels
        {"frame down the left",
         {"e1111111", "e1111111", "e1111111", "e1111111", "e1111111", "e1111111", "e1111111",
          "e1111111", "e1111111", "e1111111", "e1111111", "e1111111", "e1111111", "e1111111"},
         0xB3,
         14,
         1},
        {"shadow, field and frame",
         {"8888811e", "8888811e", "8888811e", "8888811e", "8888811e", "8888811e", "8888811e",
          "8888811e", "8888811e", "8888811e", "8888811e", "8888811e", "8888811e", "8888811e"},
         0xB3,
         14,
         8},
        {"panel top: bevel over the edge, strip below",
         {"11111111", "11111111", "11111111", "11111111", "11111111", "11111111", "bbbbbbbb",
          "33333333", "33333333", "33333333", "33333333", "88888888", "33333333", "33333333"},
         0xC4,
         11,
         1},
        {"frame's top right corner",
         {"eeeeeeee", "1111111e", "1111111e", "1111111e", "1111111e", "1111111e", "1111111e",
          "1111111e", "1111111e", "1111111e", "1111111e", "1111111e", "1111111e", "1111111e"},
         0xBF,
         14,
         1},
        {"a line down from one across",
         {"11111111", "11111111", "11111111", "eeeeeeee", "111e1111", "111e1111", "111e1111",
          "111e1111", "111e1111", "111e1111", "111e1111", "111e1111", "111e1111", "111e1111"},
         0xC2,
         14,
         1},
        {"two lines apart",
         {"33333333", "33333333", "ffffffff", "33333333", "33333333", "33333333", "33333333",
          "33333333", "33333333", "ffffffff", "33333333", "33333333", "33333333", "33333333"},
         0xCD,
         15,
         3},
    };
    for (const auto& c : cases) {
        frontend::CellPixels px{};
        for (int y = 0; y < 14; ++y)
            for (int x = 0; x < 8; ++x) {
                const char d = c.rows[static_cast<std::size_t>(y)][x];
                // Turns a hex digit into an attribute: '8' gives 8, 'e' gives 4 + 10 = 14. Only
                // lower case letters are handled.
                px[static_cast<std::size_t>(y * 8 + x)] =
                    static_cast<std::uint8_t>(d <= '9' ? d - '0' : d - 'a' + 10);
            }
        const frontend::CellMatch m = frontend::match_cell(px);
        // The parentheses round the expected value keep its commas from splitting the macro's
        // arguments. The int casts make the message print numbers where a std::uint8_t would print
        // a character.
        EXPECT_EQ(m, (frontend::CellMatch{c.ch, c.fg, c.bg}))
            << c.what << ": got " << std::hex << int(m.ch) << " " << std::dec << int(m.fg) << " on "
            << int(m.bg);
    }

    // An edge between two areas is no line: it stays a half block.
    frontend::CellPixels edge{};
    // The first 56 of the 112 pixels, seven rows, are colour 1 and the rest colour 3, so the cell
    // is split exactly in half.
    for (int i = 0; i < 112; ++i) edge[static_cast<std::size_t>(i)] = i < 7 * 8 ? 1 : 3;
    const frontend::CellMatch m = frontend::match_cell(edge);
    // Both answers draw the same picture: an upper half block in 1 on 3, or a lower half block in
    // 3 on 1.
    EXPECT_TRUE(m.ch == 0xDF || m.ch == 0xDC) << std::hex << int(m.ch);
}

// A double line across meeting a single one down is a box-drawing character in every code
// page, also where 437's mixed line characters are letters.
TEST(CellMatch, JunctionsStayLineCharactersInEveryCodePage) {
    frontend::CellPixels px{};
    for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 8; ++x)
            px[static_cast<std::size_t>(y * 8 + x)] =
                (y == 3 || y == 5 || (x == 3 && y >= 3)) ? 14 : 1;
    EXPECT_EQ(frontend::match_cell(px, text::CodePage::cp437).ch, 0xD1);  // ╤
    for (const text::CodePage page : text::kCodePages) {
        const frontend::CellMatch m = frontend::match_cell(px, page);
        // The byte in m.ch means something only in the page it was matched for, so it is
        // translated with that same page before its range is tested. U+2500 to U+257F is Unicode's
        // Box Drawing block.
        const char32_t u = text::to_unicode(page, m.ch);
        EXPECT_TRUE(u >= 0x2500 && u <= 0x257F) << std::hex << int(m.ch) << " U+" << int(u);
        EXPECT_EQ(m.fg, 14);
    }
}

TEST(Colour, DepthFromTheEnvironment) {
    // COLORTERM is looked at first: "truecolor" wins although TERM is a plain xterm. An empty
    // COLORTERM counts like a missing one and leaves the choice to TERM, and with neither the
    // answer is 16 colours.
    struct Case {
        const char* colorterm;
        const char* term;
        ColourDepth want;
    } cases[] = {
        {"truecolor", "xterm", ColourDepth::TrueColour},
        {"24bit", nullptr, ColourDepth::TrueColour},
        {nullptr, "xterm-256color", ColourDepth::Colours256},
        {"", "screen-256color", ColourDepth::Colours256},
        {nullptr, "xterm", ColourDepth::Colours16},
        {nullptr, nullptr, ColourDepth::Colours16},
    };
    for (const auto& c : cases)
        EXPECT_EQ(frontend::colour_depth(c.colorterm, c.term), c.want) << c.term;
}

// Each of the 16 text colours in each colour form, as foreground and as background.
TEST(Colour, TextColoursInEveryForm) {
    struct Case {
        int colour;
        int ansi_fg;      // 16 colours: 30-37 and 90-97; the background is 10 more
        int xterm;        // 256 colours: the nearest of the cube and the grey ramp
        const char* rgb;  // 24-bit: the VGA's own values
    } cases[] = {
        {0, 30, 16, "0;0;0"},         {1, 34, 19, "0;0;170"},      {2, 32, 34, "0;170;0"},
        {3, 36, 37, "0;170;170"},     {4, 31, 124, "170;0;0"},     {5, 35, 127, "170;0;170"},
        {6, 33, 130, "170;85;0"},     {7, 37, 248, "170;170;170"}, {8, 90, 240, "85;85;85"},
        {9, 94, 63, "85;85;255"},     {10, 92, 83, "85;255;85"},   {11, 96, 87, "85;255;255"},
        {12, 91, 203, "255;85;85"},   {13, 95, 207, "255;85;255"}, {14, 93, 227, "255;255;85"},
        {15, 97, 231, "255;255;255"},
    };
    // Gives the bare parameters, such as "38;5;130", without the CSI before them or the m after
    // them.
    auto sgr = [](int colour, bool background, ColourDepth depth) {
        std::string out;
        frontend::append_sgr_colour(out, pc::text_rgb(static_cast<std::uint8_t>(colour)),
                                    background, depth);
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("colour " + std::to_string(c.colour));
        EXPECT_EQ(sgr(c.colour, false, ColourDepth::Colours16), std::to_string(c.ansi_fg));
        EXPECT_EQ(sgr(c.colour, true, ColourDepth::Colours16), std::to_string(c.ansi_fg + 10));
        // Colour 6 is 170;85;0. The cube's nearest steps are 175, 95 and 0, numbers 3, 1 and 0,
        // which makes 16 + 3 * 36 + 1 * 6 + 0 = 130. Colour 7 is nearer to the grey ramp: 248 is
        // grey 168, while the cube offers 175.
        EXPECT_EQ(sgr(c.colour, false, ColourDepth::Colours256), "38;5;" + std::to_string(c.xterm));
        EXPECT_EQ(sgr(c.colour, true, ColourDepth::Colours256), "48;5;" + std::to_string(c.xterm));
        EXPECT_EQ(sgr(c.colour, false, ColourDepth::TrueColour), std::string("38;2;") + c.rgb);
        EXPECT_EQ(sgr(c.colour, true, ColourDepth::TrueColour), std::string("48;2;") + c.rgb);
    }
}

TEST(Colour, FewerColoursKeepTheCharactersAndTellTheColoursApart) {
    pc::Display d = every_char_and_attribute();
    for (ColourDepth depth : {ColourDepth::Colours256, ColourDepth::Colours16}) {
        // A new renderer and terminal for each depth, so that the full screen is written in that
        // depth.
        Renderer r(depth);
        Terminal t(25, 80);
        draw(r, d, t);
        // Characters exact; the PC's 16 colours are distinct in either palette.
        const auto a = t.at(0, 1), b = t.at(0, 2);
        EXPECT_EQ(a.ch, shown_char(1));
        EXPECT_EQ(b.ch, shown_char(2));
        EXPECT_FALSE(a.bg == b.bg && a.fg == b.fg);
    }
}

TEST(Snapshot, PngHoldsThePixelsThroughThePalette) {
    pc::Display d;
    d.set_mode(pc::VideoMode::Graphics);
    d.set_palette(0, 1);
    // The last two coordinates are a corner inside the rectangle, not a width and a height: below,
    // (30, 40) is filled and (31, 40) is not.
    d.fill_rect(10, 20, 30, 40, 14);
    const std::string path = ::testing::TempDir() + "kelpot_snapshot.png";
    ASSERT_TRUE(frontend::write_png(d, path));

    // The file is closed by the pointer, also when a failed ASSERT leaves the test early.
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    ASSERT_TRUE(f);
    png_image img{};
    // libpng's simplified reader refuses an image structure whose version is not set.
    img.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_stdio(&img, f.get()));
    // Set after the header is read, which fills in the file's own format, and before
    // PNG_IMAGE_SIZE, which depends on it. RGB makes three bytes a pixel.
    img.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> buf(PNG_IMAGE_SIZE(img));
    // A row stride of 0 means rows packed without gaps, which the offsets in px() rely on.
    ASSERT_TRUE(png_image_finish_read(&img, nullptr, buf.data(), 0, nullptr));
    ASSERT_EQ(img.width, 640u);
    ASSERT_EQ(img.height, 350u);
    auto px = [&](int x, int y) {
        // The 640 is the width asserted above. Pixel (10, 20) starts at byte (20 * 640 + 10) * 3 =
        // 38430.
        const unsigned char* p = &buf[static_cast<std::size_t>((y * 640 + x) * 3)];
        return pc::Rgb{p[0], p[1], p[2]};
    };
    EXPECT_EQ(px(0, 0), pc::ega_rgb(1));
    EXPECT_EQ(px(10, 20), pc::ega_rgb(d.palette(14)));
    EXPECT_EQ(px(30, 40), pc::ega_rgb(d.palette(14)));
    EXPECT_EQ(px(31, 40), pc::ega_rgb(1));
    std::remove(path.c_str());
}

}  // namespace
