// SPDX-License-Identifier: MIT
// Turns the display model into the ECMA-48/xterm bytes that bring a terminal from the last
// frame drawn to the present one: rows that moved up are scrolled by the terminal itself,
// then only changed cells are written, with absolute cursor positioning and SGR colours in
// the terminal's depth. Pure: no I/O, so tests can read it back.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "frontend/cell_match.hpp"
#include "frontend/colour.hpp"
#include "frontend/vt.hpp"
#include "pc/display.hpp"
#include "text/codepage.hpp"

namespace frontend {

struct TermSize {
    int rows = pc::kRows;
    int cols = pc::kCols;
    friend bool operator==(const TermSize&, const TermSize&) = default;
};

// Appends the cursor move to row1, col1 (from 1), the column left out when it is 1.
inline void append_cup(std::string& out, int row1, int col1) {
    out.append(vt::kCsi);
    append_decimal(out, row1);
    if (col1 != 1) {
        out.push_back(';');
        append_decimal(out, col1);
    }
    out.push_back('H');
}

// The bytes that set up the terminal for drawing (autowrap off, cursor hidden, the kitty
// keyboard protocol's flags queried) after moving what it showed into the scrollback.
std::string terminal_setup_bytes(TermSize size);

class Renderer {
  public:
    explicit Renderer(ColourDepth depth);

    // Appends the bytes for this frame. Assumes the terminal shows what the last call
    // drew (or nothing known, after construction or invalidate()). The model's 80x25
    // screen sits at the top left; a terminal with fewer rows shows the 25 rows scrolled
    // so that the model cursor's row is visible; columns past the terminal's are cut.
    void render(const pc::Display& display, TermSize size, std::string& out);
    // The next render redraws every cell and sets the cursor's visibility again (something
    // else may have drawn on the terminal meanwhile).
    void invalidate() {
        valid_ = false;
        cursor_known_ = false;
    }

    // Whether the terminal erases in the current background colour (terminfo's bce): then a
    // row's blank tail is erased in one sequence instead of written blank by blank.
    void set_erases_in_colour(bool on) { erases_in_colour_ = on; }

    // First model row shown on the terminal's first row.
    int top() const { return top_; }

    // The bytes that give the terminal back: default colours, autowrap on, the cursor
    // visible where the model's is (at the start of the next line when it stands inside a
    // line).
    std::string restore_bytes(const pc::Display& display, TermSize size) const;

  private:
    // A cell as the terminal shows it; colours are EGA display colours 0-63 (the text
    // screen's 16 are among them), so one table holds every colour's SGR form.
    struct TermCell {
        std::uint8_t ch = ' ';
        bool blink = false;
        std::uint8_t fg = 0, bg = 0;
    };
    // A background no colour has: a cell holding it matches nothing, so it is drawn.
    static constexpr std::uint8_t kUnknown = 0xFF;
    static bool same_look(const TermCell& a, const TermCell& b);
    // Hands the rows that scrolled off the top of the screen since the last frame to the
    // terminal's scrollback (scrollback.cpp), scrolling the terminal itself by a line feed
    // for each, so the rows that moved up are not written again. `term_rows` 0: the
    // terminal's content is not known, nothing is handed over.
    void push_scrolled_rows(const pc::Display& display, int term_rows, int cols, int term_cols,
                            std::string& out);
    // Brings terminal row r from `shown` to `want` (cols cells, of a terminal term_cols wide):
    // only the cells that differ, a blank tail erased where the terminal can.
    void paint_row(int r, const TermCell* want, TermCell* shown, int cols, int term_cols,
                   std::string& out);
    // One cell at (r, c), the cursor moved there first when it is elsewhere.
    void put_cell(int r, int c, const TermCell& w, int term_cols, std::string& out);
    // The SGR that makes the pen draw w (a blank: its background only).
    void set_pen(const TermCell& w, bool blank, std::string& out);
    // Shorter tails cost less written out than erased.
    static constexpr int kMinErase = 4;
    void build_frame(const pc::Display& display);
    void choose_top(const pc::Display& display, int visible_rows);

    ColourDepth depth_;
    std::array<std::string, 64> fg_sgr_, bg_sgr_;  // SGR parameters of each display colour
    std::array<TermCell, pc::kRows * pc::kCols> want_{};
    std::array<TermCell, pc::kRows * pc::kCols> shown_{};
    bool valid_ = false;
    bool erases_in_colour_ = false;
    TermSize size_{};
    int top_ = 0;
    text::CodePage page_ = text::CodePage::cp437;  // of the characters last drawn

    // The pen and cursor as the terminal has them after the last frame.
    bool pen_known_ = false;
    TermCell pen_{};
    int cur_row_ = -1, cur_col_ = -1;  // -1: unknown
    bool cursor_shown_ = false;
    bool cursor_known_ = true;       // the terminal setup hid it
    std::uint64_t scroll_seen_ = 0;  // the display's scroll serial already handed over

    // Graphics: each cell's pixels as last matched, and the match.
    CellMatcher matcher_;
    std::array<CellPixels, pc::kRows * pc::kCols> cell_pixels_{};
    std::array<CellMatch, pc::kRows * pc::kCols> cell_match_{};
    bool matches_valid_ = false;
};

}  // namespace frontend
