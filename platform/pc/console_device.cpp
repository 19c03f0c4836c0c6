// SPDX-License-Identifier: MIT
#include "pc/console_device.hpp"

#include <algorithm>
#include <utility>

namespace pc {

namespace {

constexpr std::uint8_t kEsc = 0x1B;

// SGR colour numbers count black, red, green, yellow, blue, magenta, cyan, white; the PC's
// attribute bits are blue, green, red.
constexpr std::array<std::uint8_t, 8> kPcColour = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

std::uint8_t AnsiConsole::attribute() const {
    std::uint8_t fg = fg_;
    std::uint8_t bg = bg_;
    if (underline_) fg = 1;
    if (reverse_) std::swap(fg, bg);
    std::uint8_t attr = static_cast<std::uint8_t>(bg << 4 | fg);
    if (hidden_) return static_cast<std::uint8_t>(bg << 4 | bg | (blink_ ? 0x80 : 0));
    if (bright_) attr |= 0x08;
    if (blink_) attr |= 0x80;
    return attr;
}

void AnsiConsole::write(Display& d, std::uint8_t byte, std::uint8_t graphics_fg) {
    switch (state_) {
        case State::Ground:
            if (byte == kEsc)
                state_ = State::Escape;
            else
                put(d, byte, graphics_fg);
            return;
        case State::Escape:
            if (byte == '[') {
                state_ = State::Csi;
                params_.fill(0);
                count_ = 0;
                has_digit_ = false;
                marker_ = 0;
                intermediate_ = false;
                return;
            }
            // Not a sequence: the ESC is a character like any other.
            state_ = State::Ground;
            glyph(d, kEsc, graphics_fg);
            write(d, byte, graphics_fg);
            return;
        case State::Quoted:
            if (byte == quote_) {
                state_ = State::Csi;
            } else if (byte < 0x20) {
                // A string broken off by a control code (a line end): not a sequence.
                state_ = State::Ground;
                write(d, byte, graphics_fg);
            }
            return;
        case State::Csi:
            break;
    }

    if (byte >= '0' && byte <= '9') {
        if (count_ == 0) count_ = 1;
        if (count_ <= kMaxParams) {
            int& p = params_[static_cast<std::size_t>(count_ - 1)];
            p = std::min(p * 10 + (byte - '0'), kMaxValue);
        }
        has_digit_ = true;
        return;
    }
    if (byte == ';') {
        if (count_ == 0) count_ = 1;
        ++count_;
        has_digit_ = false;
        return;
    }
    if (byte >= 0x3C && byte <= 0x3F) {  // < = > ?
        if (count_ == 0 && marker_ == 0)
            marker_ = byte;
        else
            intermediate_ = true;
        return;
    }
    if (byte == '"' || byte == '\'') {
        // A quoted string (key reassignment): everything up to the same quote belongs to it.
        quote_ = byte;
        state_ = State::Quoted;
        if (count_ == 0) count_ = 1;
        return;
    }
    if (byte == ':' || (byte >= 0x20 && byte <= 0x2F)) {
        intermediate_ = true;
        return;
    }
    if (byte >= 0x40 && byte <= 0x7E) {
        state_ = State::Ground;
        if (!intermediate_) dispatch(d, byte);
        return;
    }
    // A control code or a byte above 7Eh cannot be part of a sequence: the unfinished
    // sequence is dropped and the byte is written.
    state_ = State::Ground;
    write(d, byte, graphics_fg);
}

int AnsiConsole::param(int i, int missing) const {
    if (i >= std::min(count_, kMaxParams)) return missing;
    const int v = params_[static_cast<std::size_t>(i)];
    return v == 0 ? missing : v;
}

void AnsiConsole::dispatch(Display& d, std::uint8_t final_byte) {
    const int row = d.cursor_row();
    const int col = d.cursor_col();
    if (marker_ != 0) {
        // Modes: only the wrap at the end of a row (7) is the driver's to set here.
        if ((marker_ == '=' || marker_ == '?') && (final_byte == 'h' || final_byte == 'l')) {
            for (int i = 0; i < std::min(std::max(count_, 1), kMaxParams); ++i)
                if (params_[static_cast<std::size_t>(i)] == 7) wrap_ = final_byte == 'h';
        }
        return;
    }
    switch (final_byte) {
        case 'H':
        case 'f':
            d.set_cursor(std::min(param(0, 1), kRows) - 1, std::min(param(1, 1), kCols) - 1);
            return;
        case 'A':
            d.set_cursor(std::max(row - param(0, 1), 0), col);
            return;
        case 'B':
            d.set_cursor(std::min(row + param(0, 1), kRows - 1), col);
            return;
        case 'C':
            d.set_cursor(row, std::min(col + param(0, 1), kCols - 1));
            return;
        case 'D':
            d.set_cursor(row, std::max(col - param(0, 1), 0));
            return;
        case 's':
            saved_row_ = row;
            saved_col_ = col;
            return;
        case 'u':
            d.set_cursor(saved_row_, saved_col_);
            return;
        case 'J':
            if (count_ == 1 && params_[0] == 2) {
                // The whole screen at once: a transcript takes it for a cleared screen.
                if (d.mode() == VideoMode::Text)
                    d.clear_rows(0, kRows - 1, attribute());
                else
                    d.fill_rect(0, 0, kWidth - 1, kHeight - 1, 0);
                d.set_cursor(0, 0);
            }
            return;
        case 'K':
            if (param(0, 0) == 0) erase(d, row, col, kCols - 1);
            return;
        case 'm':
            select_rendition();
            return;
        default:
            return;
    }
}

void AnsiConsole::select_rendition() {
    const int n = std::min(std::max(count_, 1), kMaxParams);
    for (int i = 0; i < n; ++i) {
        const int p = params_[static_cast<std::size_t>(i)];
        switch (p) {
            case 0:
                fg_ = 7;
                bg_ = 0;
                bright_ = underline_ = blink_ = reverse_ = hidden_ = false;
                break;
            case 1:
                bright_ = true;
                break;
            case 4:
                underline_ = true;
                break;
            case 5:
                blink_ = true;
                break;
            case 7:
                reverse_ = true;
                break;
            case 8:
                hidden_ = true;
                break;
            default:
                if (p >= 30 && p <= 37) fg_ = kPcColour[static_cast<std::size_t>(p - 30)];
                if (p >= 40 && p <= 47) bg_ = kPcColour[static_cast<std::size_t>(p - 40)];
                break;
        }
    }
}

void AnsiConsole::erase(Display& d, int row, int col_from, int col_to) {
    if (d.mode() == VideoMode::Text) {
        const Cell blank{' ', attribute()};
        for (int c = col_from; c <= col_to; ++c) d.set_cell(row, c, blank);
    } else {
        d.fill_rect(col_from * kCellWidth, row * kCellHeight, (col_to + 1) * kCellWidth - 1,
                    (row + 1) * kCellHeight - 1, 0);
    }
}

void AnsiConsole::line_feed(Display& d) {
    if (d.cursor_row() < kRows - 1)
        d.set_cursor(d.cursor_row() + 1, d.cursor_col());
    else
        d.scroll_up(0, kRows - 1, attribute());
}

void AnsiConsole::glyph(Display& d, std::uint8_t ch, std::uint8_t graphics_fg) {
    const int row = d.cursor_row();
    const int col = d.cursor_col();
    if (d.mode() == VideoMode::Text)
        d.set_cell(row, col, Cell{ch, attribute()});
    else
        d.draw_glyph(row, col, ch, graphics_fg);
    if (col < kCols - 1) {
        d.set_cursor(row, col + 1);
    } else if (wrap_) {
        d.set_cursor(row, 0);
        line_feed(d);
        d.mark_wrap();
    }
}

void AnsiConsole::put(Display& d, std::uint8_t byte, std::uint8_t graphics_fg) {
    switch (byte) {
        case 0x07:  // BEL
            return;
        case 0x08:  // BS
            if (d.cursor_col() > 0) d.set_cursor(d.cursor_row(), d.cursor_col() - 1);
            return;
        case 0x0A:  // LF
            line_feed(d);
            d.mark_line_end();
            return;
        case 0x0D:  // CR
            d.set_cursor(d.cursor_row(), 0);
            return;
        case 0x09:  // TAB: blanks to the next multiple of 8 (or up to the last column)
            for (;;) {
                const int before = d.cursor_col();
                glyph(d, ' ', graphics_fg);
                if (d.cursor_col() % 8 == 0 || d.cursor_col() == before) return;
            }
        default:
            glyph(d, byte, graphics_fg);
            return;
    }
}

}  // namespace pc
