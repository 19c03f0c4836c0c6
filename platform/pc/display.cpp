// SPDX-License-Identifier: MIT
#include "pc/display.hpp"

#include <algorithm>
#include <cstring>

#include "pc/font.hpp"

namespace pc {

Rgb ega_rgb(std::uint8_t c) {
    auto level = [c](int hi_bit, int lo_bit) -> std::uint8_t {
        int v = ((c >> hi_bit) & 1) * 0xAA + ((c >> lo_bit) & 1) * 0x55;
        return static_cast<std::uint8_t>(v);
    };
    return Rgb{level(2, 5), level(1, 4), level(0, 3)};
}

Rgb text_rgb(std::uint8_t colour) { return ega_rgb(kDefaultPalette[colour & 15]); }

Display::Display() : pixels_(static_cast<std::size_t>(kWidth) * kHeight, 0) {}

void Display::set_mode(VideoMode mode) {
    mode_ = mode;
    cells_.fill(Cell{' ', 7});
    std::fill(pixels_.begin(), pixels_.end(), 0);
    palette_ = kDefaultPalette;
    cursor_row_ = 0;
    cursor_col_ = 0;
    if (sink_) sink_->cleared();
    touch();
}

void Display::set_cell(int row, int col, Cell c) {
    cells_[row * kCols + col] = c;
    if (sink_) sink_->glyph(row, col, c.ch);
    touch();
}

void Display::clear_rows(int top, int bottom, std::uint8_t attr) {
    for (int r = top; r <= bottom; ++r)
        for (int c = 0; c < kCols; ++c) cells_[r * kCols + c] = Cell{' ', attr};
    if (sink_ && top == 0 && bottom == kRows - 1) sink_->cleared();
    touch();
}

void Display::set_pixel(int x, int y, std::uint8_t attr) {
    pixels_[y * kWidth + x] = attr & 15;
    touch();
}

void Display::fill_rect(int x0, int y0, int x1, int y1, std::uint8_t attr) {
    for (int y = y0; y <= y1; ++y)
        std::memset(&pixels_[y * kWidth + x0], attr & 15, static_cast<std::size_t>(x1 - x0 + 1));
    if (sink_ && x0 == 0 && y0 == 0 && x1 == kWidth - 1 && y1 == kHeight - 1) sink_->cleared();
    touch();
}

void Display::draw_glyph(int row, int col, std::uint8_t ch, std::uint8_t fg) {
    const Glyph& g = glyph(code_page_, ch);
    for (int gy = 0; gy < kCellHeight; ++gy) {
        std::uint8_t* p = &pixels_[(row * kCellHeight + gy) * kWidth + col * kCellWidth];
        for (int gx = 0; gx < kCellWidth; ++gx)
            p[gx] = (g[gy] & (0x80 >> gx)) ? static_cast<std::uint8_t>(fg & 15) : 0;
    }
    if (sink_) sink_->glyph(row, col, ch);
    touch();
}

void Display::scroll_up(int top, int bottom, std::uint8_t fill_attr) {
    if (mode_ == VideoMode::Text) {
        if (top == 0) {
            // Kept for front ends that hand scrolled-off lines to the terminal's scrollback.
            if (scrolled_.empty()) scrolled_.resize(kScrollMemory);
            ScrolledRow& r = scrolled_[++scroll_serial_ % kScrollMemory];
            std::copy_n(cells_.begin(), kCols, r.cells.begin());
            r.bottom = bottom;
        }
        std::memmove(&cells_[top * kCols], &cells_[(top + 1) * kCols],
                     sizeof(Cell) * kCols * static_cast<std::size_t>(bottom - top));
        for (int c = 0; c < kCols; ++c) cells_[bottom * kCols + c] = Cell{' ', fill_attr};
    } else {
        const std::size_t band = static_cast<std::size_t>(kWidth) * kCellHeight;
        std::memmove(&pixels_[top * band], &pixels_[(top + 1) * band],
                     band * static_cast<std::size_t>(bottom - top));
        std::memset(&pixels_[bottom * band], 0, band);
    }
    touch();
}

void Display::set_palette(int attr, std::uint8_t display_colour) {
    palette_[attr & 15] = display_colour & 63;
    touch();
}

void Display::reset_palette() {
    palette_ = kDefaultPalette;
    touch();
}

void Display::set_code_page(text::CodePage page) {
    code_page_ = page;
    if (sink_) sink_->code_page(page);
    touch();
}

void Display::set_bright_backgrounds(bool on) {
    bright_backgrounds_ = on;
    touch();
}

void Display::set_cursor(int row, int col) {
    cursor_row_ = row;
    cursor_col_ = col;
    touch();
}

void Display::set_cursor_visible(bool visible) {
    cursor_visible_ = visible;
    touch();
}

void Display::teletype_line_feed() {
    if (cursor_row_ < kRows - 1) {
        ++cursor_row_;
        return;
    }
    // Scroll the whole screen; the new row takes the attribute under the cursor.
    const std::uint8_t attr = cells_[cursor_row_ * kCols + cursor_col_].attr;
    scroll_up(0, kRows - 1, attr);
}

void Display::teletype(std::uint8_t byte, std::uint8_t graphics_fg) {
    switch (byte) {
        case 0x07:  // BEL
            return;
        case 0x08:  // BS
            if (cursor_col_ > 0) --cursor_col_;
            touch();
            return;
        case 0x0A:  // LF
            teletype_line_feed();
            if (sink_) sink_->line_end();
            touch();
            return;
        case 0x0D:  // CR
            cursor_col_ = 0;
            touch();
            return;
        case 0x09: {  // TAB: blanks to the next multiple of 8
            do {
                teletype(' ', graphics_fg);
            } while (cursor_col_ % 8 != 0);
            return;
        }
        default:
            break;
    }
    if (mode_ == VideoMode::Text) {
        cells_[cursor_row_ * kCols + cursor_col_].ch = byte;
        if (sink_) sink_->glyph(cursor_row_, cursor_col_, byte);
    } else {
        draw_glyph(cursor_row_, cursor_col_, byte, graphics_fg);
    }
    if (++cursor_col_ >= kCols) {
        cursor_col_ = 0;
        teletype_line_feed();
        mark_wrap();
    }
    touch();
}

}  // namespace pc
