// SPDX-License-Identifier: MIT
#include "frontend/snapshot.hpp"

#include <png.h>

#include <cstdio>
#include <memory>

#include "pc/font.hpp"

namespace frontend {

// Flattens a display into one row-major array of RGB pixels and writes that array out as an 8-bit
// PNG. In graphics mode each stored pixel goes through the 16 palette colours; in text mode each
// cell's glyph is drawn in its foreground and shown background colours. write_png builds the whole
// array before it opens the file, then gives libpng its rows in place, from top to bottom.
std::vector<pc::Rgb> snapshot_pixels(const pc::Display& d) {
    std::vector<pc::Rgb> out(static_cast<std::size_t>(pc::kWidth * pc::kHeight));
    if (d.mode() == pc::VideoMode::Graphics) {
        std::array<pc::Rgb, 16> colour;
        for (int a = 0; a < 16; ++a)
            colour[static_cast<std::size_t>(a)] = pc::ega_rgb(d.palette(a));
        const auto& px = d.pixels();
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = colour[px[i] & 15];
        return out;
    }
    for (int row = 0; row < pc::kRows; ++row) {
        for (int col = 0; col < pc::kCols; ++col) {
            const pc::Cell c = d.cell(row, col);
            const pc::Rgb fg = pc::text_rgb(c.attr & 15), bg = pc::text_rgb(d.shown_background(c));
            const pc::Glyph& g = pc::glyph(d.code_page(), c.ch);
            for (int y = 0; y < pc::kCellHeight; ++y) {
                for (int x = 0; x < pc::kCellWidth; ++x) {
                    // Bit 7 of a glyph byte is the leftmost pixel: x = 0 shifts by 7, so 0x80
                    // lights only the first column.
                    const bool on = (g[static_cast<std::size_t>(y)] >> (7 - x)) & 1;
                    out[static_cast<std::size_t>((row * pc::kCellHeight + y) * pc::kWidth +
                                                 col * pc::kCellWidth + x)] = on ? fg : bg;
                }
            }
        }
    }
    return out;
}

bool write_png(const pc::Display& display, const std::string& path) {
    const std::vector<pc::Rgb> px = snapshot_pixels(display);
    // Owned from before the setjmp, so the file is closed on each return below, the error path
    // included.
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // libpng reports failure by longjmp; nothing with a destructor lives between here and
    // the end of the writing below.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f.get());
    png_set_IHDR(png, info, pc::kWidth, pc::kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Rows go to libpng as raw bytes, three to a pixel, so padding in Rgb would shift the colours.
    static_assert(sizeof(pc::Rgb) == 3);
    for (int y = 0; y < pc::kHeight; ++y) {
        auto* row = reinterpret_cast<png_bytep>(
            const_cast<pc::Rgb*>(&px[static_cast<std::size_t>(y * pc::kWidth)]));
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Bytes may still sit in the stdio buffer, and the deleter drops fclose's result: a full disk
    // has to show here.
    return std::fflush(f.get()) == 0;
}

}  // namespace frontend
