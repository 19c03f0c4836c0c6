// SPDX-License-Identifier: MIT
// What scrolls off the top of the emulated text screen goes into the terminal's own
// scrollback, so that a run's descriptions can be scrolled back to. For every row that
// scrolled off since the last frame, in order: terminal row 1 is brought to that row as it
// was when it scrolled (only the cells that differ from what it shows: a row the terminal
// showed there already costs nothing), and a line feed on the terminal's last row scrolls
// the whole terminal up, which every terminal keeps in its scrollback. The frame is then
// drawn over what moved up, as usual.
//
// Only while the terminal shows the screen from its first row (top() == 0): a terminal with
// fewer rows that shows a later part of it has no place to scroll from.
#include <algorithm>
#include <array>

#include "frontend/render.hpp"
#include "text/codepage.hpp"

namespace frontend {

void Renderer::push_scrolled_rows(const pc::Display& d, int term_rows, int cols, int term_cols,
                                  std::string& out) {
    const std::uint64_t serial = d.scroll_serial();
    const std::uint64_t seen = scroll_seen_;
    scroll_seen_ = serial;
    if (serial == seen || term_rows < 1 || top_ != 0) return;
    // Rows older than what the display remembers are gone.
    const std::uint64_t first = std::max(seen + 1, serial >= pc::Display::kScrollMemory
                                                       ? serial - pc::Display::kScrollMemory + 1
                                                       : std::uint64_t{1});
    const int shown_rows = std::min(term_rows, pc::kRows);
    for (std::uint64_t n = first; n <= serial; ++n) {
        const pc::ScrolledRow& row = d.scrolled_row(n);
        std::array<TermCell, pc::kCols> want;
        for (int c = 0; c < pc::kCols; ++c) {
            const pc::Cell cell = row.cells[static_cast<std::size_t>(c)];
            want[static_cast<std::size_t>(c)] =
                TermCell{cell.ch, d.blinks(cell), pc::kDefaultPalette[cell.attr & 15],
                         pc::kDefaultPalette[d.shown_background(cell)]};
        }
        paint_row(0, want.data(), shown_.data(), cols, term_cols, out);
        // The line feed on the last row scrolls the whole terminal: row 1 into the scrollback.
        if (cur_row_ != term_rows - 1 || cur_col_ != 0) append_cup(out, term_rows, 1);
        out.push_back('\n');
        cur_row_ = term_rows - 1;
        cur_col_ = 0;
        std::move(shown_.begin() + pc::kCols, shown_.begin() + shown_rows * pc::kCols,
                  shown_.begin());
        for (int c = 0; c < pc::kCols; ++c)
            shown_[static_cast<std::size_t>((shown_rows - 1) * pc::kCols + c)] =
                TermCell{0, false, kUnknown, kUnknown};
    }
}

}  // namespace frontend
