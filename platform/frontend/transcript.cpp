// SPDX-License-Identifier: MIT
#include "frontend/transcript.hpp"

#include "text/codepage.hpp"

namespace frontend {

namespace {
bool blank(std::uint8_t ch) { return ch == ' ' || ch == 0x00 || ch == 0xFF; }
}  // namespace

int Transcript::last_text_col() const {
    for (int c = pc::kCols - 1; c >= origin_; --c)
        if (written_[static_cast<std::size_t>(c)] && !blank(cells_[static_cast<std::size_t>(c)]))
            return c;
    return -1;
}

void Transcript::emit_upto(int last) {
    for (int c = emitted_ < 0 ? origin_ : emitted_ + 1; c <= last; ++c) {
        const auto i = static_cast<std::size_t>(c);
        ready_ += written_[i] ? text::to_utf8(page_, cells_[i]) : std::string(" ");
    }
    if (last > emitted_) emitted_ = last;
}

void Transcript::end_line(bool explicit_end) {
    const bool continued = continued_;
    continued_ = false;
    if (row_ < 0) {
        // A line end on its own is an empty line; after a wrap it ends the wrapped line.
        if (explicit_end || continued) ready_ += newline_;
        return;
    }
    const int last = last_text_col();
    emit_upto(last);
    // A row of blanks placed inside a row erases; one from column 1 is an empty line.
    if (emitted_ >= 0 || continued || (explicit_end && origin_ == 0)) ready_ += newline_;
    row_ = -1;
    emitted_ = -1;
    written_.fill(false);
}

void Transcript::wrapped() {
    // The whole row is the line's, its blanks included: more of it follows.
    if (row_ >= 0) emit_upto(pc::kCols - 1);
    row_ = -1;
    emitted_ = -1;
    written_.fill(false);
    continued_ = true;
}

void Transcript::glyph(int row, int col, std::uint8_t ch) {
    if (col < 0 || col >= pc::kCols) return;
    // After a wrap the line goes on at the start of the next row, and only there.
    if (continued_ && row_ < 0 && col != 0) end_line(false);
    if (row_ >= 0 && (row != row_ || col <= emitted_ || (emitted_ >= 0 && col < origin_)))
        end_line(false);
    if (row_ < 0) {
        row_ = row;
        origin_ = col;
    } else if (col < origin_) {
        origin_ = col;
    }
    cells_[static_cast<std::size_t>(col)] = ch;
    written_[static_cast<std::size_t>(col)] = true;
}

void Transcript::line_end() { end_line(true); }

void Transcript::cleared() {
    if (row_ >= 0 || continued_) end_line(false);
}

void Transcript::finish() {
    if (row_ >= 0 || continued_) end_line(false);
}

void Transcript::take(std::string& out, bool partial) {
    if (partial && row_ >= 0) emit_upto(last_text_col());
    out += ready_;
    ready_.clear();
}

}  // namespace frontend
