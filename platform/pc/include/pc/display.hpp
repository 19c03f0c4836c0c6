// SPDX-License-Identifier: MIT
// The emulated PC display adapter: text mode 03h and EGA mode 10h, a plain model with no I/O.
// Rows and columns are 0-based here; the console services above it speak 1-based positions.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "text/codepage.hpp"

namespace pc {

enum class VideoMode : std::uint8_t { Text = 0x03, Graphics = 0x10 };

inline constexpr int kCols = 80;
inline constexpr int kRows = 25;
inline constexpr int kWidth = 640;
inline constexpr int kHeight = 350;
inline constexpr int kCellWidth = 8;
inline constexpr int kCellHeight = 14;

struct Cell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = 7;
    friend bool operator==(const Cell&, const Cell&) = default;
};

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// A 6-bit EGA display colour as light: bits 0-2 add blue, green, red at two thirds,
// bits 3-5 add them at one third.
Rgb ega_rgb(std::uint8_t display_colour);

// Default palette: attribute -> display colour.
inline constexpr std::array<std::uint8_t, 16> kDefaultPalette = {0,  1,  2,  3,  4,  5,  20, 7,
                                                                 56, 57, 58, 59, 60, 61, 62, 63};

// The 16 text colours of mode 03h as light (the text-mode attribute controller shows
// attribute n through the default palette).
Rgb text_rgb(std::uint8_t colour);

// What is printed, as a stream: every character written into a cell by the console or the
// teletype, and every line end. A front end that shows text as lines (a transcript) listens.
class PrintSink {
  public:
    virtual ~PrintSink() = default;
    virtual void glyph(int row, int col, std::uint8_t ch) = 0;
    virtual void line_end() = 0;
    // The screen was cleared (or its mode set): what follows starts a new line.
    virtual void cleared() = 0;
    // The teletype wrapped after the last column: what follows goes on the same line.
    virtual void wrapped() {}
    // The characters' code page, told when the sink is set and whenever it changes.
    virtual void code_page(text::CodePage) {}
};

// A text row that scrolled off the top of the screen, with the bottom row of the region
// that scrolled (23: the text window, 24: the whole screen).
struct ScrolledRow {
    std::array<Cell, kCols> cells{};
    int bottom = 0;
};

class Display {
  public:
    Display();

    // Sets a video mode: clears the whole screen (text: blanks in attribute 7; graphics:
    // every pixel 0), resets the palette, homes the cursor.
    void set_mode(VideoMode mode);
    VideoMode mode() const { return mode_; }

    // Text cells (meaningful in text mode).
    Cell cell(int row, int col) const { return cells_[row * kCols + col]; }
    void set_cell(int row, int col, Cell c);
    // Fills rows [top, bottom] with blanks of the given attribute.
    void clear_rows(int top, int bottom, std::uint8_t attr);

    // Pixels (meaningful in graphics mode), attribute numbers 0-15.
    std::uint8_t pixel(int x, int y) const { return pixels_[y * kWidth + x]; }
    void set_pixel(int x, int y, std::uint8_t attr);
    // Inclusive rectangle, already clipped by the caller.
    void fill_rect(int x0, int y0, int x1, int y1, std::uint8_t attr);
    // Repaints the whole 8x14 cell: glyph pixels in fg, the rest 0.
    void draw_glyph(int row, int col, std::uint8_t ch, std::uint8_t fg);

    // Scrolls text rows [top, bottom] up by one. Text: the freed row gets blanks in
    // fill_attr. Graphics: the pixel band moves up 14 rows, the freed band becomes 0.
    void scroll_up(int top, int bottom, std::uint8_t fill_attr);

    // Palette: attribute -> display colour 0-63. Recolours what is shown at once.
    std::uint8_t palette(int attr) const { return palette_[attr]; }
    void set_palette(int attr, std::uint8_t display_colour);
    void reset_palette();
    const std::array<std::uint8_t, 16>& palette_table() const { return palette_; }

    // The code page whose font the adapter shows (437 unless another is loaded); kept
    // across mode sets, as DOS loads the font again after each.
    text::CodePage code_page() const { return code_page_; }
    void set_code_page(text::CodePage page);
    // Attribute bit 7 of a text cell: blink (the default), or the bright half of the
    // background colours ("iCE colours", the attribute controller's blink bit cleared).
    // Kept across mode sets.
    bool bright_backgrounds() const { return bright_backgrounds_; }
    void set_bright_backgrounds(bool on);
    // A cell's colours as shown: the background 0-7, or 0-15 with bright backgrounds; and
    // whether it blinks.
    std::uint8_t shown_background(Cell c) const {
        return static_cast<std::uint8_t>((c.attr >> 4) & (bright_backgrounds_ ? 15 : 7));
    }
    bool blinks(Cell c) const { return !bright_backgrounds_ && (c.attr & 0x80) != 0; }

    // Hardware cursor.
    int cursor_row() const { return cursor_row_; }
    int cursor_col() const { return cursor_col_; }
    bool cursor_visible() const { return cursor_visible_; }
    void set_cursor(int row, int col);
    void set_cursor_visible(bool visible);

    // BIOS teletype output at the hardware cursor, as a child program's console output
    // lands: BEL ignored, BS back one column (not past column 0, erases nothing), LF down,
    // CR to column 0, TAB to the next multiple of 8, everything else a glyph. The wrap
    // after column 79 is immediate; a scroll moves rows 0-24 (text: the new row takes the
    // attribute found at the cursor). Text mode keeps each cell's attribute; graphics mode
    // draws the glyph in graphics_fg.
    void teletype(std::uint8_t byte, std::uint8_t graphics_fg);

    // The listener for printed text (not owned; nullptr: none).
    void set_print_sink(PrintSink* sink) {
        sink_ = sink;
        if (sink_) sink_->code_page(code_page_);
    }
    // A line end of the console's text window (the cursor moved to the next row, or the
    // window scrolled): told to the print sink.
    void mark_line_end() {
        if (sink_) sink_->line_end();
    }
    // A console driver's text wrapped past the last column, as the teletype's does.
    void mark_wrap() {
        if (sink_ && mode_ == VideoMode::Text) sink_->wrapped();
    }

    // Text rows that scrolled off row 0, numbered from 1 on: scroll_serial() is the number
    // of the latest; the last kScrollMemory of them can be read back.
    static constexpr std::uint64_t kScrollMemory = 512;
    std::uint64_t scroll_serial() const { return scroll_serial_; }
    // Serial n, for scroll_serial() - kScrollMemory < n <= scroll_serial().
    const ScrolledRow& scrolled_row(std::uint64_t n) const { return scrolled_[n % kScrollMemory]; }

    // Bumped on every change; front ends compare it to know whether to look again.
    std::uint64_t generation() const { return generation_; }

    // The PC's speaker: each ring counts; a front end that hears it beeps once for all the
    // rings since it last looked.
    void ring() {
        ++rings_;
        touch();
    }
    std::uint64_t rings() const { return rings_; }

    const std::vector<std::uint8_t>& pixels() const { return pixels_; }
    const std::array<Cell, kCols * kRows>& cells() const { return cells_; }

  private:
    void touch() { ++generation_; }
    void teletype_line_feed();

    VideoMode mode_ = VideoMode::Text;
    std::array<Cell, kCols * kRows> cells_{};
    std::vector<std::uint8_t> pixels_;
    std::array<std::uint8_t, 16> palette_ = kDefaultPalette;
    int cursor_row_ = 0;
    int cursor_col_ = 0;
    bool cursor_visible_ = true;
    text::CodePage code_page_ = text::CodePage::cp437;
    bool bright_backgrounds_ = false;
    std::uint64_t generation_ = 1;
    std::uint64_t rings_ = 0;
    PrintSink* sink_ = nullptr;
    std::vector<ScrolledRow> scrolled_;  // made at the first scroll: most screens never do
    std::uint64_t scroll_serial_ = 0;
};

}  // namespace pc
