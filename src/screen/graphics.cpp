// SPDX-License-Identifier: MIT
#include "screen/graphics.hpp"

#include <algorithm>

#include "machine/machine.hpp"
#include "screen/console.hpp"

namespace kelpot {

namespace {

constexpr int kMaxX = pc::kWidth - 1;
constexpr int kMaxY = pc::kHeight - 1;

std::uint8_t clamp_colour(int colour) {
    return static_cast<std::uint8_t>(std::clamp(colour, 0, 15));
}

}  // namespace

void fill_box(int x1, int y1, int x2, int y2, int colour) {
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    if (x2 < 0 || y2 < 0 || x1 > kMaxX || y1 > kMaxY) return;
    machine().display.fill_rect(std::max(x1, 0), std::max(y1, 0), std::min(x2, kMaxX),
                                std::min(y2, kMaxY), clamp_colour(colour));
}

void draw_line(int x1, int y1, int x2, int y2, int colour) {
    if (x1 == x2 || y1 == y2) {  // the program draws only these; a clipped span is a box
        fill_box(x1, y1, x2, y2, colour);
        return;
    }
    // Any other slope: step along the longer axis, clip per pixel.
    const int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
    const int steps = std::max(dx, dy);
    auto& d = machine().display;
    for (int i = 0; i <= steps; ++i) {
        const int x = x1 + (x2 - x1) * i / steps;
        const int y = y1 + (y2 - y1) * i / steps;
        if (x >= 0 && x <= kMaxX && y >= 0 && y <= kMaxY) d.set_pixel(x, y, clamp_colour(colour));
    }
}

void draw_box(int x1, int y1, int x2, int y2, int colour) {
    draw_line(x1, y1, x2, y1, colour);
    draw_line(x1, y2, x2, y2, colour);
    draw_line(x1, y1, x1, y2, colour);
    draw_line(x2, y1, x2, y2, colour);
}

}  // namespace kelpot
