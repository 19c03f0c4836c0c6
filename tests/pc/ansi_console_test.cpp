// The ANSI.SYS console driver on the emulated display, checked cell for cell (character and
// colour) against an independent renderer: libvterm fed the same bytes, the characters
// mapped from code page 437 to UTF-8. Where ANSI.SYS differs from a VT100 by design (the
// home after 2J, the immediate wrap, the ESC shown as a glyph) the expected screen is
// stated by hand.
#include <gtest/gtest.h>
#include <vterm.h>

#include <array>
#include <string>
#include <utility>

#include "pc/console_device.hpp"
#include "pc/display.hpp"
#include "text/cp437.hpp"
#include "text/utf8.hpp"

namespace {

constexpr std::string_view kEsc = "\x1b";

// The PC colour of a libvterm colour: index 0-7 in the ANSI order, or the default.
std::uint8_t pc_colour(const VTermColor& c, std::uint8_t dflt) {
    static constexpr std::array<std::uint8_t, 8> kPc = {0, 4, 2, 6, 1, 5, 3, 7};
    if (!VTERM_COLOR_IS_INDEXED(&c)) return dflt;
    return kPc[c.indexed.idx & 7];
}

struct Screen {
    std::array<pc::Cell, pc::kRows * pc::kCols> cells{};
    int cursor_row = 0, cursor_col = 0;
};

// What libvterm shows for the bytes, as PC cells: the attribute bits composed as a colour
// adapter shows them (bold: the bright foreground; underline: the foreground blue;
// reverse: the colours swapped; blink: bit 7). This libvterm keeps no concealed attribute,
// so SGR 8 is checked by hand below.
Screen reference(std::string_view bytes) {
    VTerm* vt = vterm_new(pc::kRows, pc::kCols);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    // ANSI.SYS's save and restore (CSI s, CSI u) are the VT100's ESC 7 and ESC 8, which this
    // libvterm knows by those names only (they keep the colours too: the fixtures change
    // none in between).
    std::string plain(bytes);
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"\x1b[s",
                                                                       "\x1b"
                                                                       "7"},
                                   std::pair<std::string, std::string>{"\x1b[u",
                                                                       "\x1b"
                                                                       "8"}})
        for (std::size_t at; (at = plain.find(from)) != std::string::npos;)
            plain.replace(at, from.size(), to);
    std::string fed;
    for (char ch : plain) {
        const auto b = static_cast<std::uint8_t>(ch);
        if (b < 0x20 || b == 0x7F)
            fed.push_back(ch);  // controls and ESC as they are
        else
            fed += text::cp437_utf8(b);
    }
    vterm_input_write(vt, fed.data(), fed.size());
    Screen out;
    for (int r = 0; r < pc::kRows; ++r) {
        for (int c = 0; c < pc::kCols; ++c) {
            VTermScreenCell cell{};
            vterm_screen_get_cell(screen, VTermPos{r, c}, &cell);
            std::uint8_t ch = ' ';
            if (cell.chars[0] != 0) ch = text::unicode_to_cp437(cell.chars[0]).value_or('?');
            std::uint8_t fg = pc_colour(cell.fg, 7);
            std::uint8_t bg = pc_colour(cell.bg, 0);
            if (cell.attrs.underline) fg = 1;
            if (cell.attrs.reverse) std::swap(fg, bg);
            std::uint8_t attr = static_cast<std::uint8_t>(bg << 4 | fg);
            if (cell.attrs.bold) attr |= 0x08;
            if (cell.attrs.blink) attr |= 0x80;
            out.cells[static_cast<std::size_t>(r * pc::kCols + c)] = pc::Cell{ch, attr};
        }
    }
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
    out.cursor_row = pos.row;
    out.cursor_col = pos.col;
    vterm_free(vt);
    return out;
}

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

std::string describe(const pc::Cell& c) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "'%s' attr %02X", text::cp437_utf8(c.ch).c_str(), c.attr);
    return buf;
}

void expect_same_cells(const Screen& got, const Screen& want) {
    int shown = 0;
    for (int r = 0; r < pc::kRows; ++r)
        for (int c = 0; c < pc::kCols; ++c) {
            const auto i = static_cast<std::size_t>(r * pc::kCols + c);
            if (got.cells[i] == want.cells[i]) continue;
            ADD_FAILURE() << "row " << r + 1 << " column " << c + 1 << ": "
                          << describe(got.cells[i]) << ", libvterm " << describe(want.cells[i]);
            if (++shown == 5) return;
        }
}

std::string csi(std::string_view body) { return std::string(kEsc) + "[" + std::string(body); }

// Small FILE_ID.ANS pieces, one or a few sequences each, in the way ANSI art uses them.
struct Fixture {
    const char* name;
    std::string bytes;
};

const Fixture kFixtures[] = {
    {"sgr_colours_and_reset", csi("1;33m") + "Yellow" + csi("0m") + " grey " + csi("31;44m") +
                                  "red on blue" + csi("m") + " plain" + csi("32m") + csi("47m") +
                                  "green on white"},
    {"sgr_bold_blink_underline", csi("1m") + "bright" + csi("0;5;36m") + "blinking" + csi("0;4m") +
                                     "underline" + csi("0;1;4;35m") + "both"},
    {"sgr_reverse",
     csi("34;43m") + "a" + csi("7m") + "reversed" + csi("0;1;7;32m") + "bright reversed"},
    {"block_art", csi("0;1;34;44m") + "\xDB\xDB\xB2\xB1\xB0" + csi("0;36m") + "\xDC\xDF\xDD\xDE" +
                      "\r\n" + csi("37;41m") + "\xC9\xCD\xCD\xBB" + csi("0m") + "\r\n"},
    {"cursor_position_H_and_f", "corner" + csi("10;20H") + "at 10,20" + csi("5;70f") + "at 5,70" +
                                    csi("H") + "home" + csi(";40H") + "col 40" + csi("25;1H") +
                                    "last row" + csi("30;70H") + "X" + csi("3;90H") + "Y"},
    {"cursor_up_down_forward_back", csi("12;40H") + "o" + csi("3A") + "u" + csi("2B") + "d" +
                                        csi("10C") + "f" + csi("5D") + "b" + csi("A") + "1" +
                                        csi("40A") + "top" + csi("99C") + csi("D") + "R" +
                                        csi("99D") + "L" + csi("99B") + "bottom"},
    {"save_and_restore", csi("8;10H") + "here" + csi("s") + csi("20;1H") + "away" + csi("u") +
                             "back" + csi("s") + csi("3;3H") + "x" + csi("u") + "!"},
    {"erase_display",
     "old text that goes\r\nand more\r\n" + csi("44m") + csi("2J") + csi("H") + "new" + csi("0m")},
    {"erase_line", "keep this|erase the rest of the line" + csi("1;10H") + csi("K") + "\r\n" +
                       "second row stays" + csi("3;5H") + csi("42m") + csi("K") + csi("0m") + "x"},
    {"wrap_off_and_on", csi("?7l") + std::string(78, '-') + "ABCDEF" + "\r\n" + csi("?7h") +
                            std::string(78, '=') + "GH" + "IJ"},
    {"tabs_and_backspace", "a\tb\tc\r\nabc\bX\r\n"},
};

class AgainstLibvterm : public ::testing::TestWithParam<Fixture> {};

TEST_P(AgainstLibvterm, ScreenEqualsTheReferenceCellForCell) {
    const Screen got = driven(GetParam().bytes);
    expect_same_cells(got, reference(GetParam().bytes));
}

INSTANTIATE_TEST_SUITE_P(Sequences, AgainstLibvterm, ::testing::ValuesIn(kFixtures),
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

// The driver is resident: colours, the saved position and a sequence cut between two writes
// carry over from one program to the next.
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
