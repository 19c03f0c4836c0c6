// What presenting costs: the CPU time and bytes of one frame for a wholly changed text
// screen, an unchanged screen, one changed cell, the text window scrolled up by one row (a
// new line written at its bottom), and a wholly changed graphics screen (cold and warm cell
// cache). Prints figures; judges nothing.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "frontend/render.hpp"
#include "pc/display.hpp"

namespace {

double cpu_seconds() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void fill_text(pc::Display& d, int seed) {
    for (int r = 0; r < pc::kRows; ++r)
        for (int c = 0; c < pc::kCols; ++c) {
            const int i = r * pc::kCols + c + seed;
            d.set_cell(r, c, pc::Cell{static_cast<std::uint8_t>(33 + i % 90), static_cast<std::uint8_t>(1 + (i / 7) % 127)});
        }
}

struct Figure {
    double median_us;
    std::size_t bytes;
};

template <class Prepare>
Figure measure(frontend::Renderer& r, pc::Display& d, frontend::TermSize size, int runs, Prepare prepare) {
    std::vector<double> times;
    std::string out;
    std::size_t bytes = 0;
    for (int i = 0; i < runs; ++i) {
        prepare(i);
        out.clear();
        const double t0 = cpu_seconds();
        r.render(d, size, out);
        times.push_back((cpu_seconds() - t0) * 1e6);
        bytes = out.size();
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], bytes};
}

}  // namespace

int main() {
    const frontend::TermSize size{25, 80};
    const int runs = 2000;
    for (auto depth : {frontend::ColourDepth::TrueColour, frontend::ColourDepth::Colours256}) {
        const char* name = depth == frontend::ColourDepth::TrueColour ? "24-bit" : "256-colour";
        pc::Display d;
        frontend::Renderer r(depth);
        std::string warm;
        r.render(d, size, warm);
        const Figure all = measure(r, d, size, runs, [&](int i) { fill_text(d, i % 2 ? 1 : 0); });
        const Figure none = measure(r, d, size, runs, [](int) {});
        const Figure one = measure(r, d, size, runs, [&](int i) {
            d.set_cell(12, 40, pc::Cell{static_cast<std::uint8_t>('A' + i % 2), 0x1E});
        });
        std::printf("text %-10s  whole screen changed: %7.1f us CPU, %6zu bytes\n", name, all.median_us, all.bytes);
        std::printf("text %-10s  nothing changed:      %7.1f us CPU, %6zu bytes\n", name, none.median_us, none.bytes);
        std::printf("text %-10s  one cell changed:     %7.1f us CPU, %6zu bytes\n", name, one.median_us, one.bytes);
        fill_text(d, 0);
        std::string settle;
        r.render(d, size, settle);
        const Figure scrolled = measure(r, d, size, runs, [&](int i) {
            d.scroll_up(0, 23, 0x07);
            for (int c = 0; c < 40; ++c) d.set_cell(23, c, pc::Cell{static_cast<std::uint8_t>('a' + (i + c) % 26), 0x0E});
        });
        std::printf("text %-10s  window scrolled a row: %6.1f us CPU, %6zu bytes\n", name, scrolled.median_us,
                    scrolled.bytes);
    }

    // Graphics: a screen of text glyphs and lines, alternating between two so every cell
    // changes; the first frame of each matches with an empty cache.
    pc::Display g;
    g.set_mode(pc::VideoMode::Graphics);
    g.set_palette(0, 1);
    auto draw = [&g](int seed) {
        for (int r = 0; r < pc::kRows; ++r)
            for (int c = 0; c < pc::kCols; ++c) g.draw_glyph(r, c, static_cast<std::uint8_t>(33 + (r * 80 + c + seed) % 200), 14);
        for (int y = 7; y < pc::kHeight; y += 28) g.fill_rect(0, y + seed, pc::kWidth - 1, y + seed, 15);
    };
    frontend::Renderer gr(frontend::ColourDepth::TrueColour);
    draw(0);
    std::string out;
    double t0 = cpu_seconds();
    gr.render(g, size, out);
    std::printf("graphics 24-bit  first frame (cold):   %7.1f us CPU, %6zu bytes\n", (cpu_seconds() - t0) * 1e6, out.size());
    const Figure warm_all = measure(gr, g, size, 200, [&](int i) { draw(i % 2); });
    std::printf("graphics 24-bit  whole screen changed: %7.1f us CPU, %6zu bytes\n", warm_all.median_us, warm_all.bytes);
    return 0;
}
