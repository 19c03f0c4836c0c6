// SPDX-License-Identifier: MIT
#include "frontend/colour.hpp"

#include <array>
#include <cstring>
#include <limits>

namespace frontend {

namespace {

int dist2(pc::Rgb a, pc::Rgb b) {
    const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    return dr * dr + dg * dg + db * db;
}

constexpr std::array<std::uint8_t, 6> kCubeLevels = {0, 95, 135, 175, 215, 255};

// The ANSI colour order (black, red, green, yellow, blue, magenta, cyan, white, then the
// bright ones) at the VGA's values, brown included.
constexpr std::array<pc::Rgb, 16> kAnsi = {{
    {0, 0, 0},
    {170, 0, 0},
    {0, 170, 0},
    {170, 85, 0},
    {0, 0, 170},
    {170, 0, 170},
    {0, 170, 170},
    {170, 170, 170},
    {85, 85, 85},
    {255, 85, 85},
    {85, 255, 85},
    {255, 255, 85},
    {85, 85, 255},
    {255, 85, 255},
    {85, 255, 255},
    {255, 255, 255},
}};

}  // namespace

void append_decimal(std::string& out, int v) {
    char buf[12];
    int n = 0;
    do {
        buf[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    while (n) out.push_back(buf[--n]);
}

ColourDepth colour_depth(const char* colorterm, const char* term, const char* no_color) {
    if (no_color && *no_color) return ColourDepth::None;
    if (colorterm &&
        (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0))
        return ColourDepth::TrueColour;
    if (term && std::strstr(term, "256color")) return ColourDepth::Colours256;
    return ColourDepth::Colours16;
}

std::uint8_t nearest_256(pc::Rgb c) {
    int best = std::numeric_limits<int>::max();
    std::uint8_t index = 16;
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b) {
                const int d = dist2(c, pc::Rgb{kCubeLevels[r], kCubeLevels[g], kCubeLevels[b]});
                if (d < best) {
                    best = d;
                    index = static_cast<std::uint8_t>(16 + 36 * r + 6 * g + b);
                }
            }
    for (int i = 0; i < 24; ++i) {
        const auto v = static_cast<std::uint8_t>(8 + 10 * i);
        const int d = dist2(c, pc::Rgb{v, v, v});
        if (d < best) {
            best = d;
            index = static_cast<std::uint8_t>(232 + i);
        }
    }
    return index;
}

std::uint8_t nearest_16(pc::Rgb c) {
    int best = std::numeric_limits<int>::max();
    std::uint8_t index = 0;
    for (std::uint8_t i = 0; i < 16; ++i) {
        const int d = dist2(c, kAnsi[i]);
        if (d < best) {
            best = d;
            index = i;
        }
    }
    return index;
}

void append_sgr_colour(std::string& out, pc::Rgb c, bool background, ColourDepth depth) {
    switch (depth) {
        case ColourDepth::TrueColour:
            out.append(background ? "48;2;" : "38;2;");
            append_decimal(out, c.r);
            out.push_back(';');
            append_decimal(out, c.g);
            out.push_back(';');
            append_decimal(out, c.b);
            return;
        case ColourDepth::Colours256:
            out.append(background ? "48;5;" : "38;5;");
            append_decimal(out, nearest_256(c));
            return;
        case ColourDepth::None:
            out.append(background ? "49" : "39");
            return;
        case ColourDepth::Colours16: {
            const int i = nearest_16(c);
            append_decimal(out, (i < 8 ? (background ? 40 : 30) : (background ? 100 : 90)) + i % 8);
            return;
        }
    }
}

}  // namespace frontend
