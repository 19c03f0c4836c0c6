// SPDX-License-Identifier: MIT
// Shows the graphics screen as an image in terminals that can show images: the 640x350
// frame, through the palette, scaled to the terminal's cells so that it covers exactly the
// 80x25 cell area at the top left. The first frame goes whole; after it only the changed
// cells go, as cell-aligned tiles. Pure: no I/O, so tests decode what it writes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frontend/cell_match.hpp"
#include "pc/display.hpp"

namespace frontend {

enum class ImageProtocol { None, Sixel, Kitty };

// The terminal's character cell in pixels.
struct CellSize {
    int width = 0, height = 0;
    bool known() const { return width > 0 && height > 0; }
    friend bool operator==(const CellSize&, const CellSize&) = default;
};

// Where each pixel of a cell on the terminal takes its colour from in the 8x14 PC cell:
// the nearest pixel, so every colour is one of the frame's own.
struct CellScale {
    explicit CellScale(CellSize cell);
    CellSize cell;
    std::vector<std::uint8_t> src_x;  // cell.width entries, 0-7
    std::vector<std::uint8_t> src_y;  // cell.height entries, 0-13
};

// The frame as the image path shows it: (80 * cell.width) x (25 * cell.height) colours,
// row by row.
std::vector<pc::Rgb> scaled_frame(const pc::Display& display, CellSize cell);

// The kitty protocol sends the screen as this grid of blocks, each an image of its own
// that a changed block replaces.
inline constexpr int kKittyBlockCols = 8, kKittyBlockRows = 2;

class ImageRenderer {
  public:
    // `terminal_rows`: the terminal's height in rows; a sixel image whose last row is the
    // terminal's last row scrolls some terminals, so such images are sent in sixel display
    // mode at the top left instead. A cell size of zero (kitty only) sends the PC's own
    // 8x14 pixels and lets the terminal scale them to the cells.
    ImageRenderer(ImageProtocol protocol, CellSize cell, int terminal_rows);
    ~ImageRenderer();
    ImageRenderer(const ImageRenderer&) = delete;
    ImageRenderer& operator=(const ImageRenderer&) = delete;

    // Appends the bytes that bring the terminal from the last frame drawn (nothing known,
    // after construction or invalidate()) to this one. The display must be in graphics
    // mode. The cursor is left hidden and its position unknown.
    void render(const pc::Display& display, std::string& out);
    void invalidate() { valid_ = false; }
    void set_terminal_rows(int rows) { terminal_rows_ = rows; }
    // xterm: a whole frame on a terminal exactly 25 rows tall goes as rows 2-25 in display
    // mode, scrolled down a row, and row 1 after them (xterm's display mode cannot draw the
    // last row below its first pixels). Otherwise such a frame goes whole in display mode.
    void set_last_row_by_scrolling(bool on) { last_row_by_scrolling_ = on; }

    // The bytes that remove every image this renderer placed (for leaving graphics mode:
    // the cell renderer then draws over a cleared screen).
    std::string clear_bytes() const;

    ImageProtocol protocol() const { return protocol_; }
    CellSize cell() const { return scale_.cell; }

    // The tiles of the last render, in cells, and whether it sent the whole frame.
    struct Tile {
        int row, col, rows, cols;
    };
    const std::vector<Tile>& last_tiles() const { return tiles_; }

  private:
    struct Sixel;
    void find_tiles(const pc::Display& d, std::array<pc::Rgb, 16>& colour);
    void encode_sixel(const pc::Display& d, const std::array<pc::Rgb, 16>& colour, const Tile& t,
                      bool display_mode, std::string& out);
    void encode_kitty(const pc::Display& d, const std::array<pc::Rgb, 16>& colour, const Tile& t,
                      int id, std::string& out);

    ImageProtocol protocol_;
    CellScale scale_;
    int terminal_rows_;
    bool native_ = false;  // kitty without a known cell size: PC pixels, scaled by the terminal
    bool valid_ = false;
    bool last_row_by_scrolling_ = false;
    std::unique_ptr<Sixel> sixel_;

    // What the terminal shows: each cell's pixel attributes, and the palette's colours.
    std::array<CellPixels, pc::kRows * pc::kCols> shown_{};
    std::array<pc::Rgb, 16> shown_colour_{};
    std::array<bool, pc::kRows * pc::kCols> dirty_{};
    std::vector<Tile> tiles_;
    std::vector<std::uint8_t> indexed_;  // scratch: one tile's pixels as palette indices
    std::vector<std::uint8_t> rgb_;      // scratch: one tile's pixels as RGB
    std::vector<std::uint8_t> packed_;   // scratch: compressed pixels
};

}  // namespace frontend
