// SPDX-License-Identifier: MIT
#include "frontend/image.hpp"

#include <sixel.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "frontend/colour.hpp"
#include "frontend/vt.hpp"

namespace frontend {

namespace {

constexpr int kCells = pc::kRows * pc::kCols;

// Calls each(attribute) for every pixel of the cells (row, col) to (row + rows, col + cols)
// scaled to the terminal's cells, row by row, left to right.
template <class Each>
void for_each_scaled_pixel(const pc::Display& d, const CellScale& scale, int row, int col, int rows,
                           int cols, Each each) {
    const std::uint8_t* px = d.pixels().data();
    for (int r = 0; r < rows; ++r) {
        for (int y = 0; y < scale.cell.height; ++y) {
            const std::uint8_t* src =
                px +
                ((row + r) * pc::kCellHeight + scale.src_y[static_cast<std::size_t>(y)]) *
                    pc::kWidth +
                col * pc::kCellWidth;
            for (int c = 0; c < cols; ++c, src += pc::kCellWidth)
                for (int x = 0; x < scale.cell.width; ++x)
                    each(src[scale.src_x[static_cast<std::size_t>(x)]] & 15);
        }
    }
}

// Sends no more than this many sixel tiles in one frame; a frame that changes more goes
// whole, which costs fewer bytes than many small images.
constexpr std::size_t kMaxSixelTiles = 24;
// Changed cells this close together in a row go in one tile: an image's own overhead costs
// more than a few unchanged cells.
constexpr int kJoinGap = 3;

// The kitty images of this program: one id per block, from this base.
constexpr int kKittyBaseId = 0x4B500000;
constexpr int kKittyGridCols = pc::kCols / kKittyBlockCols;
constexpr int kKittyGridRows = (pc::kRows + kKittyBlockRows - 1) / kKittyBlockRows;
// Base64 payload bytes per kitty command, the protocol's limit.
constexpr std::size_t kKittyChunk = 4096;

void append_cup(std::string& out, int row1, int col1) {
    out.append(vt::kCsi);
    append_decimal(out, row1);
    out.push_back(';');
    append_decimal(out, col1);
    out.push_back('H');
}

void append_base64(std::string& out, const std::uint8_t* p, std::size_t n) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const unsigned v = (unsigned{p[i]} << 16) | (unsigned{p[i + 1]} << 8) | p[i + 2];
        out.push_back(kDigits[(v >> 18) & 63]);
        out.push_back(kDigits[(v >> 12) & 63]);
        out.push_back(kDigits[(v >> 6) & 63]);
        out.push_back(kDigits[v & 63]);
    }
    if (n - i == 1) {
        const unsigned v = unsigned{p[i]} << 16;
        out.push_back(kDigits[(v >> 18) & 63]);
        out.push_back(kDigits[(v >> 12) & 63]);
        out.append("==");
    } else if (n - i == 2) {
        const unsigned v = (unsigned{p[i]} << 16) | (unsigned{p[i + 1]} << 8);
        out.push_back(kDigits[(v >> 18) & 63]);
        out.push_back(kDigits[(v >> 12) & 63]);
        out.push_back(kDigits[(v >> 6) & 63]);
        out.push_back('=');
    }
}

std::array<pc::Rgb, 16> palette_colours(const pc::Display& d) {
    std::array<pc::Rgb, 16> c;
    for (int a = 0; a < 16; ++a) c[static_cast<std::size_t>(a)] = pc::ega_rgb(d.palette(a));
    return c;
}

void copy_cell(const pc::Display& d, int row, int col, CellPixels& cell) {
    const std::uint8_t* px = d.pixels().data();
    for (int y = 0; y < pc::kCellHeight; ++y)
        std::memcpy(&cell[static_cast<std::size_t>(y * pc::kCellWidth)],
                    px + (row * pc::kCellHeight + y) * pc::kWidth + col * pc::kCellWidth,
                    pc::kCellWidth);
}

}  // namespace

CellScale::CellScale(CellSize c) : cell(c) {
    // The centre of each terminal pixel, mapped back into the 8x14 cell.
    for (int x = 0; x < c.width; ++x)
        src_x.push_back(static_cast<std::uint8_t>(
            std::min((2 * x + 1) * pc::kCellWidth / (2 * c.width), pc::kCellWidth - 1)));
    for (int y = 0; y < c.height; ++y)
        src_y.push_back(static_cast<std::uint8_t>(
            std::min((2 * y + 1) * pc::kCellHeight / (2 * c.height), pc::kCellHeight - 1)));
}

std::vector<pc::Rgb> scaled_frame(const pc::Display& d, CellSize cell) {
    const CellScale s(cell);
    const auto colour = palette_colours(d);
    const int w = pc::kCols * cell.width, h = pc::kRows * cell.height;
    std::vector<pc::Rgb> out(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) {
        const int sy = (y / cell.height) * pc::kCellHeight +
                       s.src_y[static_cast<std::size_t>(y % cell.height)];
        for (int x = 0; x < w; ++x) {
            const int sx = (x / cell.width) * pc::kCellWidth +
                           s.src_x[static_cast<std::size_t>(x % cell.width)];
            out[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                static_cast<std::size_t>(x)] = colour[d.pixel(sx, sy) & 15];
        }
    }
    return out;
}

// libsixel's output object writes through a callback into the frame's bytes.
struct ImageRenderer::Sixel {
    sixel_output_t* output = nullptr;
    std::string* target = nullptr;

    static int write(char* data, int size, void* priv) {
        auto* self = static_cast<Sixel*>(priv);
        self->target->append(data, static_cast<std::size_t>(size));
        return 0;
    }
    Sixel() {
        if (SIXEL_FAILED(sixel_output_new(&output, &Sixel::write, this, nullptr)))
            throw std::runtime_error("libsixel: cannot make an output context");
        // 7-bit controls (ESC P ... ESC \), which every terminal parses; colours as RGB.
        sixel_output_set_8bit_availability(output, 0);
        sixel_output_set_palette_type(output, SIXEL_PALETTETYPE_RGB);
    }
    ~Sixel() { sixel_output_unref(output); }
};

ImageRenderer::ImageRenderer(ImageProtocol protocol, CellSize cell, int terminal_rows)
    : protocol_(protocol),
      scale_(cell.known() ? cell : CellSize{pc::kCellWidth, pc::kCellHeight}),
      terminal_rows_(terminal_rows) {
    if (protocol_ == ImageProtocol::Sixel) sixel_ = std::make_unique<Sixel>();
    native_ = !cell.known();
}

ImageRenderer::~ImageRenderer() = default;

void ImageRenderer::find_tiles(const pc::Display& d, std::array<pc::Rgb, 16>& colour) {
    colour = palette_colours(d);
    unsigned recoloured = 0;  // attributes whose colour changed since the last frame
    for (int a = 0; a < 16; ++a)
        if (!(colour[static_cast<std::size_t>(a)] == shown_colour_[static_cast<std::size_t>(a)]))
            recoloured |= 1u << a;
    int changed = 0;
    for (int row = 0; row < pc::kRows; ++row)
        for (int col = 0; col < pc::kCols; ++col) {
            const std::size_t i = static_cast<std::size_t>(row * pc::kCols + col);
            CellPixels cell;
            copy_cell(d, row, col, cell);
            bool dirty = !valid_ || cell != shown_[i];
            if (!dirty && recoloured) {
                unsigned used = 0;
                for (std::uint8_t p : cell) used |= 1u << (p & 15);
                dirty = (used & recoloured) != 0;
            }
            dirty_[i] = dirty;
            if (dirty) {
                shown_[i] = cell;
                ++changed;
            }
        }
    shown_colour_ = colour;

    tiles_.clear();
    if (changed == 0) return;
    if (protocol_ == ImageProtocol::Kitty) {
        // The blocks holding a changed cell.
        for (int br = 0; br < kKittyGridRows; ++br)
            for (int bc = 0; bc < kKittyGridCols; ++bc) {
                const int r0 = br * kKittyBlockRows, c0 = bc * kKittyBlockCols;
                const int rows = std::min(kKittyBlockRows, pc::kRows - r0);
                bool any = false;
                for (int r = r0; r < r0 + rows && !any; ++r)
                    for (int c = c0; c < c0 + kKittyBlockCols && !any; ++c)
                        any = dirty_[static_cast<std::size_t>(r * pc::kCols + c)];
                if (any) tiles_.push_back(Tile{r0, c0, rows, kKittyBlockCols});
            }
        return;
    }

    // Sixel: runs of changed cells along each row (short gaps joined), each grown down over
    // the rows where the same columns changed too.
    const Tile whole{0, 0, pc::kRows, pc::kCols};
    if (!valid_ || changed * 2 > kCells) {
        tiles_.push_back(whole);
        return;
    }
    std::array<bool, kCells> taken{};
    auto wanted = [&](int r, int c) {
        const std::size_t i = static_cast<std::size_t>(r * pc::kCols + c);
        return dirty_[i] && !taken[i];
    };
    for (int r = 0; r < pc::kRows; ++r) {
        int c = 0;
        while (c < pc::kCols) {
            if (!wanted(r, c)) {
                ++c;
                continue;
            }
            int end = c + 1;  // one past the run's last changed cell
            for (int k = end; k < pc::kCols && k <= end + kJoinGap; ++k)
                if (wanted(r, k)) end = k + 1;
            int rows = 1;
            for (int below = r + 1; below < pc::kRows; ++below) {
                bool all = true;
                for (int k = c; k < end && all; ++k) all = wanted(below, k);
                if (!all) break;
                ++rows;
            }
            for (int rr = r; rr < r + rows; ++rr)
                for (int k = c; k < end; ++k)
                    taken[static_cast<std::size_t>(rr * pc::kCols + k)] = true;
            tiles_.push_back(Tile{r, c, rows, end - c});
            c = end;
        }
    }
    // A tile on the terminal's last row would scroll it: send the whole frame in display
    // mode instead. So would many tiles cost more than the whole.
    const bool on_last_row = std::any_of(tiles_.begin(), tiles_.end(), [&](const Tile& t) {
        return t.row + t.rows >= terminal_rows_;
    });
    if (on_last_row || tiles_.size() > kMaxSixelTiles) {
        tiles_.assign(1, whole);
    }
}

void ImageRenderer::encode_sixel(const pc::Display& d, const std::array<pc::Rgb, 16>& colour,
                                 const Tile& t, bool display_mode, std::string& out) {
    const int cw = scale_.cell.width, ch = scale_.cell.height;
    const int w = t.cols * cw, h = t.rows * ch;
    // The tile's own palette: only the colours it uses, each once.
    std::array<int, 16> index_of{};
    index_of.fill(-1);
    std::array<pc::Rgb, 16> used{};
    int n = 0;
    indexed_.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    std::uint8_t* dst = indexed_.data();
    for_each_scaled_pixel(d, scale_, t.row, t.col, t.rows, t.cols, [&](int a) {
        int& idx = index_of[static_cast<std::size_t>(a)];
        if (idx < 0) {
            const pc::Rgb rgb = colour[static_cast<std::size_t>(a)];
            for (int k = 0; k < n && idx < 0; ++k)
                if (used[static_cast<std::size_t>(k)] == rgb) idx = k;
            if (idx < 0) {
                used[static_cast<std::size_t>(n)] = rgb;
                idx = n++;
            }
        }
        *dst++ = static_cast<std::uint8_t>(idx);
    });
    if (display_mode && n > 1) {
        // In display mode some terminals (xterm) cannot draw the last few pixel rows of
        // the screen and show the background colour there, which is colour register 0:
        // make that the commonest colour of the image's last row.
        std::array<int, 16> in_last{};
        for (int x = 0; x < w; ++x)
            ++in_last[indexed_[static_cast<std::size_t>(h - 1) * static_cast<std::size_t>(w) +
                               static_cast<std::size_t>(x)]];
        const auto k = static_cast<std::uint8_t>(
            std::max_element(in_last.begin(), in_last.begin() + n) - in_last.begin());
        if (k != 0) {
            std::swap(used[0], used[k]);
            for (std::uint8_t& v : indexed_) v = v == k ? 0 : v == 0 ? k : v;
        }
    }
    std::array<unsigned char, 16 * 3> palette{};
    for (int k = 0; k < n; ++k) {
        palette[static_cast<std::size_t>(3 * k)] = used[static_cast<std::size_t>(k)].r;
        palette[static_cast<std::size_t>(3 * k + 1)] = used[static_cast<std::size_t>(k)].g;
        palette[static_cast<std::size_t>(3 * k + 2)] = used[static_cast<std::size_t>(k)].b;
    }
    // libsixel wants two colours at least; a one-colour tile gets an unused second.
    const int ncolours = std::max(n, 2);

    sixel_dither_t* dither = nullptr;
    if (SIXEL_FAILED(sixel_dither_new(&dither, ncolours, nullptr)))
        throw std::runtime_error("libsixel: cannot make a palette");
    sixel_dither_set_palette(dither, palette.data());
    sixel_dither_set_pixelformat(dither, SIXEL_PIXELFORMAT_PAL8);

    if (display_mode) {
        // Sixel display mode: the image goes to the top left and nothing scrolls. The cursor
        // goes there too, for terminals that take the mode the other way round (old xterm)
        // or not at all.
        out.append(vt::kCursorHome).append(vt::kSixelDisplayOn);
    } else {
        append_cup(out, t.row + 1, t.col + 1);
    }
    sixel_->target = &out;
    const SIXELSTATUS status = sixel_encode(indexed_.data(), w, h, 8, dither, sixel_->output);
    sixel_->target = nullptr;
    sixel_dither_unref(dither);
    if (SIXEL_FAILED(status)) throw std::runtime_error("libsixel: cannot encode an image");
    if (display_mode) out.append(vt::kSixelDisplayOff);
    // Some terminals (mlterm) show the cursor again after an image.
    out.append(vt::kCursorHide);
}

void ImageRenderer::encode_kitty(const pc::Display& d, const std::array<pc::Rgb, 16>& colour,
                                 const Tile& t, int id, std::string& out) {
    const int cw = scale_.cell.width, ch = scale_.cell.height;
    const int w = t.cols * cw, h = t.rows * ch;
    rgb_.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
    std::uint8_t* dst = rgb_.data();
    for_each_scaled_pixel(d, scale_, t.row, t.col, t.rows, t.cols, [&](int a) {
        const pc::Rgb v = colour[static_cast<std::size_t>(a)];
        *dst++ = v.r;
        *dst++ = v.g;
        *dst++ = v.b;
    });
    uLongf packed = compressBound(static_cast<uLong>(rgb_.size()));
    packed_.resize(packed);
    if (compress2(packed_.data(), &packed, rgb_.data(), static_cast<uLong>(rgb_.size()),
                  Z_BEST_SPEED) != Z_OK)
        throw std::runtime_error("zlib: cannot compress an image");
    std::string payload;
    payload.reserve((packed + 2) / 3 * 4);
    append_base64(payload, packed_.data(), packed);

    append_cup(out, t.row + 1, t.col + 1);
    // Transmit and show, replacing the block's earlier image; no replies, the cursor stays.
    out.append(vt::kKittyGraphics).append("a=T,f=24,o=z,q=2,C=1,s=");
    append_decimal(out, w);
    out.append(",v=");
    append_decimal(out, h);
    out.append(",i=");
    append_decimal(out, id);
    out.append(",p=1");
    if (native_) {
        out.append(",c=");
        append_decimal(out, t.cols);
        out.append(",r=");
        append_decimal(out, t.rows);
    }
    std::size_t at = 0;
    do {
        const std::size_t n = std::min(kKittyChunk, payload.size() - at);
        const bool more = at + n < payload.size();
        if (at == 0)
            out.append(",m=");
        else
            out.append(vt::kKittyGraphics).append("m=");
        out.push_back(more ? '1' : '0');
        out.push_back(';');
        out.append(payload, at, n);
        out.append(vt::kSt);
        at += n;
    } while (at < payload.size());
}

void ImageRenderer::render(const pc::Display& d, std::string& out) {
    if (!valid_) out.append(vt::kSgrReset).append(vt::kCursorHide).append(vt::kEraseScreen);
    std::array<pc::Rgb, 16> colour;
    find_tiles(d, colour);
    for (const Tile& t : tiles_) {
        if (protocol_ == ImageProtocol::Kitty) {
            const int block = (t.row / kKittyBlockRows) * kKittyGridCols + t.col / kKittyBlockCols;
            encode_kitty(d, colour, t, kKittyBaseId + block, out);
        } else {
            // The whole frame, on a terminal exactly as tall: an image whose bottom is the
            // last row would scroll some terminals (xterm), so it goes in sixel display mode,
            // which does not scroll.
            const bool last_row = t.row + t.rows >= terminal_rows_;
            if (!last_row || !last_row_by_scrolling_) {
                encode_sixel(d, colour, t, last_row, out);
                continue;
            }
            // xterm cannot draw the last row below its first pixels in display mode: rows
            // 2-25 go in display mode at the top, are scrolled down a row with the screen
            // (SD, which scrolls off nothing but the old last row), and row 1 follows.
            encode_sixel(d, colour, Tile{t.row + 1, t.col, t.rows - 1, t.cols}, true, out);
            out.append(vt::kScrollDown);
            encode_sixel(d, colour, Tile{t.row, t.col, 1, t.cols}, false, out);
        }
    }
    valid_ = true;
}

std::string ImageRenderer::clear_bytes() const {
    std::string s;
    if (protocol_ != ImageProtocol::Kitty) return s;
    for (int b = 0; b < kKittyGridCols * kKittyGridRows; ++b) {
        s.append(vt::kKittyGraphics).append("a=d,d=I,q=2,i=");
        append_decimal(s, kKittyBaseId + b);
        s.append(vt::kSt);
    }
    return s;
}

}  // namespace frontend
