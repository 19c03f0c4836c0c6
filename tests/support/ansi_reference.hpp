// SPDX-License-Identifier: MIT
// An independent rendering of ANSI text for the tests of the ANSI.SYS console: libvterm fed
// the bytes, the characters mapped from code page 437 to UTF-8, read back as PC cells; and
// small FILE_ID.ANS pieces, one or a few sequences each, in the way ANSI art uses them.
#pragma once

#include <gtest/gtest.h>
#include <vterm.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "pc/display.hpp"
#include "text/cp437.hpp"

namespace kelpot::testing {

inline constexpr std::string_view kEsc = "\x1b";

// The PC colour of a libvterm colour: index 0-7 in the ANSI order, or the default.
inline std::uint8_t pc_colour(const VTermColor& c, std::uint8_t dflt) {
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
inline Screen reference(std::string_view bytes) {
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

inline std::string describe_cell(const pc::Cell& c) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "'%s' attr %02X", text::cp437_utf8(c.ch).c_str(), c.attr);
    return buf;
}

inline void expect_same_cells(const Screen& got, const Screen& want) {
    int shown = 0;
    for (int r = 0; r < pc::kRows; ++r)
        for (int c = 0; c < pc::kCols; ++c) {
            const auto i = static_cast<std::size_t>(r * pc::kCols + c);
            if (got.cells[i] == want.cells[i]) continue;
            ADD_FAILURE() << "row " << r + 1 << " column " << c + 1 << ": "
                          << describe_cell(got.cells[i]) << ", libvterm "
                          << describe_cell(want.cells[i]);
            if (++shown == 5) return;
        }
}

inline std::string csi(std::string_view body) {
    return std::string(kEsc) + "[" + std::string(body);
}

// Small FILE_ID.ANS pieces, one or a few sequences each, in the way ANSI art uses them.
struct AnsiFixture {
    const char* name;
    std::string bytes;
};

// Every foreground on every background, dim and bright.
inline std::string every_colour_pair() {
    std::string s;
    for (int bg = 40; bg <= 47; ++bg) {
        for (int fg = 30; fg <= 37; ++fg)
            s += csi(std::to_string(fg) + ";" + std::to_string(bg) + "m") + "ab" + csi("1m") +
                 "AB" + csi("0m");
        s += "\r\n";
    }
    return s;
}

inline const AnsiFixture kAnsiFixtures[] = {
    {"sgr_every_colour_pair", every_colour_pair()},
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

}  // namespace kelpot::testing
