// SPDX-License-Identifier: MIT
#include "frontend/render.hpp"

#include <algorithm>
#include <cstring>

#include "frontend/vt.hpp"
#include "text/codepage.hpp"
#include "text/cp437.hpp"

namespace frontend {

namespace {

bool is_blank(std::uint8_t ch) { return ch == ' ' || ch == 0x00 || ch == 0xFF; }

}  // namespace

Renderer::Renderer(ColourDepth depth) : depth_(depth) {
    for (int c = 0; c < 64; ++c) {
        const pc::Rgb rgb = pc::ega_rgb(static_cast<std::uint8_t>(c));
        append_sgr_colour(fg_sgr_[static_cast<std::size_t>(c)], rgb, false, depth);
        append_sgr_colour(bg_sgr_[static_cast<std::size_t>(c)], rgb, true, depth);
    }
}

std::string terminal_setup_bytes(TermSize size) {
    std::string s;
    // Move what the terminal shows into its scrollback, keeping it, then draw from home.
    const int rows = std::max(size.rows, 1);
    append_cup(s, rows, 1);
    s.append(static_cast<std::size_t>(rows), '\n');
    // Ask whether the terminal speaks the kitty keyboard protocol; it is switched on only
    // once the answer comes (a terminal that does not know the query ignores it).
    s.append(vt::kCursorHome)
        .append(vt::kSgrReset)
        .append(vt::kAutowrapOff)
        .append(vt::kCursorHide)
        .append(vt::kKittyKeysQuery);
    return s;
}

bool Renderer::same_look(const TermCell& a, const TermCell& b) {
    if (!(a.bg == b.bg)) return false;
    const bool blank_a = is_blank(a.ch), blank_b = is_blank(b.ch);
    if (blank_a || blank_b) return blank_a && blank_b;  // a blank shows no foreground
    return a.ch == b.ch && a.fg == b.fg && a.blink == b.blink;
}

void Renderer::build_frame(const pc::Display& d) {
    if (d.mode() == pc::VideoMode::Text) {
        // The text screen shows its 16 colours through the default palette.
        matches_valid_ = false;
        const auto& cells = d.cells();
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const pc::Cell c = cells[i];
            want_[i] = TermCell{c.ch, d.blinks(c), pc::kDefaultPalette[c.attr & 15],
                                pc::kDefaultPalette[d.shown_background(c)]};
        }
        return;
    }
    if (matcher_.code_page() != d.code_page()) {
        matcher_ = CellMatcher(d.code_page());
        matches_valid_ = false;
    }
    const auto& colour = d.palette_table();
    const std::uint8_t* px = d.pixels().data();
    for (int row = 0; row < pc::kRows; ++row) {
        for (int col = 0; col < pc::kCols; ++col) {
            const std::size_t i = static_cast<std::size_t>(row * pc::kCols + col);
            CellPixels cell;
            for (int y = 0; y < pc::kCellHeight; ++y)
                std::memcpy(&cell[static_cast<std::size_t>(y * 8)],
                            px + (row * pc::kCellHeight + y) * pc::kWidth + col * pc::kCellWidth,
                            8);
            if (!matches_valid_ || cell != cell_pixels_[i]) {
                cell_pixels_[i] = cell;
                cell_match_[i] = matcher_.match(cell);
            }
            const CellMatch& m = cell_match_[i];
            want_[i] = TermCell{m.ch, false, colour[m.fg], colour[m.bg]};
        }
    }
    matches_valid_ = true;
}

void Renderer::choose_top(const pc::Display& d, int visible_rows) {
    const int max_top = pc::kRows - visible_rows;
    int top = std::clamp(top_, 0, max_top);
    const int row = std::clamp(d.cursor_row(), 0, pc::kRows - 1);
    if (row < top) top = row;
    if (row >= top + visible_rows) top = row - visible_rows + 1;
    top_ = std::clamp(top, 0, max_top);
}

void Renderer::put_cell(int r, int c, const TermCell& w, int term_cols, std::string& out) {
    if (cur_row_ != r || cur_col_ != c) append_cup(out, r + 1, c + 1);
    const bool blank = is_blank(w.ch);
    set_pen(w, blank, out);
    if (blank)
        out.push_back(' ');
    else
        out.append(text::to_utf8(page_, w.ch));
    cur_row_ = r;
    // With autowrap off the cursor stays in the last column; call it unknown.
    cur_col_ = c + 1 < term_cols ? c + 1 : -1;
}

void Renderer::set_pen(const TermCell& w, bool blank, std::string& out) {
    // SGR: only what differs from the pen; a blank needs no foreground or blink.
    const std::size_t sgr_start = out.size();
    out.append(vt::kCsi);
    bool any = false;
    auto param = [&out, &any](std::string_view p) {
        if (any) out.push_back(';');
        out.append(p);
        any = true;
    };
    if (!pen_known_ || !(pen_.bg == w.bg)) {
        param(bg_sgr_[w.bg]);
        pen_.bg = w.bg;
    }
    if (!blank && (!pen_known_ || !(pen_.fg == w.fg))) {
        param(fg_sgr_[w.fg]);
        pen_.fg = w.fg;
    }
    const bool blink = !blank && w.blink;
    if (!pen_known_ || (pen_.blink != blink && (!blank || pen_.blink))) {
        param(blink ? "5" : "25");
        pen_.blink = blink;
    }
    if (!pen_known_) {
        // First SGR of a frame with unknown pen: set both colours so later
        // foreground-only comparisons hold.
        if (blank) {
            param(fg_sgr_[w.fg]);
            pen_.fg = w.fg;
        }
        pen_known_ = true;
    }
    if (any)
        out.push_back('m');
    else
        out.resize(sgr_start);
}

void Renderer::paint_row(int r, const TermCell* want, TermCell* shown, int cols, int term_cols,
                         std::string& out) {
    // The row's tail of blanks in one background, from `tail` on: erased in one sequence
    // where the terminal erases in the current background, instead of written blank by blank.
    int tail = cols;
    if (erases_in_colour_) {
        const std::uint8_t bg = want[cols - 1].bg;
        while (tail > 0 && is_blank(want[tail - 1].ch) && want[tail - 1].bg == bg) --tail;
        if (cols - tail < kMinErase) tail = cols;
    }
    for (int c = 0; c < tail; ++c) {
        if (valid_ && same_look(want[c], shown[c])) continue;
        put_cell(r, c, want[c], term_cols, out);
        shown[c] = want[c];
    }
    int first = tail;
    while (first < cols && valid_ && same_look(want[first], shown[first])) ++first;
    if (first == cols) return;
    if (cur_row_ != r || cur_col_ != first) append_cup(out, r + 1, first + 1);
    set_pen(want[first], true, out);
    if (cols == term_cols) {
        out.append(vt::kEraseToEol);  // to the end of the line, which is the screen's
    } else {
        out.append(vt::kCsi);
        append_decimal(out, cols - first);
        out.push_back('X');
    }
    cur_row_ = r;
    cur_col_ = first;
    for (int c = first; c < cols; ++c) shown[c] = want[c];
}

void Renderer::render(const pc::Display& d, TermSize size, std::string& out) {
    const int rows = std::clamp(size.rows, 1, pc::kRows);
    const int cols = std::clamp(size.cols, 1, pc::kCols);
    const int old_top = top_;
    choose_top(d, rows);
    // The characters the cells' bytes are, on both screens.
    const text::CodePage page = d.code_page();
    const bool kept = valid_ && size == size_ && top_ == old_top && page == page_;
    page_ = page;
    push_scrolled_rows(d, kept ? size.rows : 0, cols, size.cols, out);
    if (!kept) {
        // A new geometry or scroll position: the terminal's content is unknown, redraw all.
        out.append(vt::kSgrReset).append(vt::kEraseScreen);
        pen_known_ = false;
        cur_row_ = cur_col_ = -1;
        valid_ = false;
        size_ = size;
    }
    build_frame(d);

    for (int r = 0; r < rows; ++r) {
        const std::size_t at = static_cast<std::size_t>((r + top_) * pc::kCols);
        paint_row(r, &want_[at], &shown_[at], cols, size.cols, out);
    }
    valid_ = true;

    // The hardware cursor: shown at the model cursor when the model shows it.
    const int crow = d.cursor_row() - top_;
    const int ccol = d.cursor_col();
    const bool show = d.cursor_visible() && crow >= 0 && crow < rows && ccol >= 0 && ccol < cols;
    if (show) {
        if (cur_row_ != crow || cur_col_ != ccol) {
            append_cup(out, crow + 1, ccol + 1);
            cur_row_ = crow;
            cur_col_ = ccol;
        }
        if (!cursor_shown_ || !cursor_known_) out.append(vt::kCursorShow);
    } else if (cursor_shown_ || !cursor_known_) {
        out.append(vt::kCursorHide);
    }
    cursor_shown_ = show;
    cursor_known_ = true;
}

std::string Renderer::restore_bytes(const pc::Display& d, TermSize size) const {
    std::string s = vt::join({vt::kSgrReset, vt::kAutowrapOn});
    const int rows = std::clamp(size.rows, 1, pc::kRows);
    const int cols = std::clamp(size.cols, 1, pc::kCols);
    const int crow = std::clamp(d.cursor_row() - top_, 0, rows - 1);
    const int ccol = std::clamp(d.cursor_col(), 0, cols - 1);
    // The shell goes on where the program's output left the cursor; a cursor inside a line
    // moves to the start of the next one (a line feed from the terminal's last row scrolls).
    append_cup(s, crow + 1, ccol + 1);
    if (ccol != 0) s.append("\r\n");
    s.append(vt::kCursorShow);
    return s;
}

}  // namespace frontend
