// SPDX-License-Identifier: MIT
// The screen as a stream of lines: what the program and its commands print, in the order
// printed, as UTF-8 text without a single escape sequence. Used where no screen can be
// drawn: without a display (standard output) and on a terminal without cursor addressing.
//
// A line is what is printed on one row between two line ends. Text placed at a position
// starts a line of its own (without the blanks to its left); writing over cells of the
// current line replaces them, as on the screen; a line of blanks placed inside a row (an
// erasure) is left out, a line end on its own is an empty line. Trailing blanks are dropped.
// A line the teletype wraps past the last column goes on in the same line, whole.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "pc/display.hpp"

namespace frontend {

class Transcript final : public pc::PrintSink {
  public:
    // `newline` ends each line: "\n" for a file or pipe, "\r\n" for a raw terminal.
    explicit Transcript(std::string newline = "\n") : newline_(std::move(newline)) {}

    void glyph(int row, int col, std::uint8_t ch) override;
    void line_end() override;
    void cleared() override;
    void wrapped() override;
    void code_page(text::CodePage page) override { page_ = page; }

    // Appends the text that is ready to `out` and forgets it: every finished line, and
    // with `partial` also what the current line holds so far (a prompt waiting for its
    // key). Text already handed out is never taken back: when the current line changes
    // where it was handed out, the line is ended there and the change starts a new one.
    void take(std::string& out, bool partial);
    // Finishes the current line, if it holds anything, as if it had been ended.
    void finish();
    bool empty() const { return ready_.empty(); }
    std::size_t ready_size() const { return ready_.size(); }

  private:
    void end_line(bool explicit_end);
    int last_text_col() const;  // the last written non-blank column, -1 when none
    void emit_upto(int last);

    std::string newline_;
    text::CodePage page_ = text::CodePage::cp437;
    std::string ready_;
    std::array<std::uint8_t, pc::kCols> cells_{};
    std::array<bool, pc::kCols> written_{};
    int row_ = -1;      // the current line's row; -1: no line open
    int origin_ = 0;    // its first column
    int emitted_ = -1;  // the last column handed out, -1 when nothing was
    // The current line went on past the last column: the next row's text is more of it.
    bool continued_ = false;
};

}  // namespace frontend
