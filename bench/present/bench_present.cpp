// SPDX-License-Identifier: MIT
// What presenting costs: the CPU time and bytes of one frame for a wholly changed text
// screen, an unchanged screen, one changed cell, the text window scrolled up by one row (a
// new line written at its bottom), and a wholly changed graphics screen
// (cold and warm cell cache); the graphics screen as images (sixel, kitty): the whole
// dialog frame and each step of the growing box, drawn by the list stage's own code; and
// what the start-up queries cost on a terminal that answers at once and on one that never
// answers. Prints figures; judges nothing.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "archive_list/panels.hpp"
#include "control/runner.hpp"
#include "frontend/detect.hpp"
#include "frontend/frontend.hpp"
#include "frontend/image.hpp"
#include "frontend/render.hpp"
#include "machine/machine.hpp"
#include "pc/display.hpp"
#include "run/run.hpp"
#include "screen/console.hpp"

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
            d.set_cell(r, c,
                       pc::Cell{static_cast<std::uint8_t>(33 + i % 90),
                                static_cast<std::uint8_t>(1 + (i / 7) % 127)});
        }
}

struct Figure {
    double median_us;
    std::size_t bytes;
};

template <class Prepare>
Figure measure(frontend::Renderer& r, pc::Display& d, frontend::TermSize size, int runs,
               Prepare prepare) {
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

double wall_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
}

// Keeps every frame the program presents.
class Recorder final : public frontend::FrontEnd {
  public:
    explicit Recorder(std::vector<pc::Display>& frames) : frames_(frames) {}
    void present(const pc::Display& d, pc::Nanos, bool) override {
        if (frames_.empty() || frames_.back().generation() != d.generation()) frames_.push_back(d);
    }
    void read_input(pc::Nanos, std::vector<pc::KeyPress>&) override {}
    void input_timeout(pc::Nanos, std::vector<pc::KeyPress>&) override {}
    void restore() override {}

  private:
    std::vector<pc::Display>& frames_;
};

// The list stage as the program draws it: the loading panel, the growing box, the dialog
// frame with a question and sixteen names. Returns every frame presented, and where the
// growing box's frames are.
struct Stage {
    std::vector<pc::Display> frames;
    std::size_t box_first = 0, box_last = 0;  // the animation's frames, inclusive
};

Stage draw_list_stage() {
    Stage s;
    kelpot::Run run;
    kelpot::Machine m(std::make_unique<Recorder>(s.frames), std::make_unique<pc::ManualClock>());
    run.machine = &m;
    kelpot::arm_error_trap();
    kelpot::start_console();
    kelpot::draw_loading_panel();
    kelpot::set_colours(14, 3);
    kelpot::move_cursor(6, 32);
    kelpot::put_line("COMMAN~1.ZIP");
    m.present(true);
    s.box_first = s.frames.size();
    kelpot::animate_growing_box();
    s.box_last = s.frames.size() - 1;
    kelpot::draw_dialog_frame();
    kelpot::set_colours(8, 3);
    kelpot::move_cursor(3, 5);
    kelpot::put_text("Verify this list is Correct? <Y/N> ");
    for (int i = 0; i < 16; ++i) {
        kelpot::move_cursor(5 + i, 7);
        kelpot::put_text("ARCHIVE" + std::to_string(i) + ".ZIP");
    }
    m.present(true);
    return s;
}

void image_figures(const Stage& s, frontend::ImageProtocol protocol, frontend::CellSize cell,
                   const char* name) {
    const pc::Display& dialog = s.frames.back();
    // The whole frame, as the first frame after the switch to the graphics screen.
    std::vector<double> times;
    std::size_t bytes = 0;
    for (int i = 0; i < 100; ++i) {
        frontend::ImageRenderer r(protocol, cell, 25);
        std::string out;
        const double t0 = cpu_seconds();
        r.render(dialog, out);
        times.push_back((cpu_seconds() - t0) * 1e3);
        bytes = out.size();
    }
    std::sort(times.begin(), times.end());
    std::printf("graphics %-12s whole frame:          %7.2f ms CPU, %6zu bytes\n", name,
                times[times.size() / 2], bytes);

    // Each step of the growing box (an outline drawn, then its fill), after the one before.
    std::vector<double> step_ms;
    std::vector<std::size_t> step_bytes;
    for (int run = 0; run < 20; ++run) {
        frontend::ImageRenderer r(protocol, cell, 25);
        std::string out;
        r.render(s.frames[s.box_first - 1], out);
        for (std::size_t f = s.box_first; f <= s.box_last; ++f) {
            out.clear();
            const double t0 = cpu_seconds();
            r.render(s.frames[f], out);
            step_ms.push_back((cpu_seconds() - t0) * 1e3);
            if (run == 0) step_bytes.push_back(out.size());
        }
    }
    std::sort(step_ms.begin(), step_ms.end());
    std::sort(step_bytes.begin(), step_bytes.end());
    std::printf(
        "graphics %-12s growing box step:     %7.2f ms CPU median (%.2f max), %6zu bytes median "
        "(%zu max) over %zu steps\n",
        name, step_ms[step_ms.size() / 2], step_ms.back(), step_bytes[step_bytes.size() / 2],
        step_bytes.back(), step_bytes.size());
}

// The start-up queries on a pseudo-terminal: a terminal that answers the device attributes
// at once, and one that never answers.
void query_figures() {
    for (const bool answers : {true, false}) {
        std::vector<double> ms;
        for (int run = 0; run < (answers ? 50 : 5); ++run) {
            const int master = posix_openpt(O_RDWR | O_NOCTTY);
            if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
            const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
            termios t{};
            tcgetattr(slave, &t);
            cfmakeraw(&t);
            tcsetattr(slave, TCSANOW, &t);
            std::atomic<bool> stop{false};
            std::thread terminal([&] {
                std::string seen;
                char buf[256];
                while (!stop) {
                    pollfd p{master, POLLIN, 0};
                    if (poll(&p, 1, 5) <= 0) continue;
                    const ssize_t n = read(master, buf, sizeof buf);
                    if (n <= 0) break;
                    seen.append(buf, static_cast<std::size_t>(n));
                    if (answers && seen.find("\x1b[c") != std::string::npos) {
                        const char reply[] = "\x1b[?63;1;2;4;6;9;15;22c";
                        if (write(master, reply, sizeof reply - 1) < 0) break;
                        seen.clear();
                    }
                }
            });
            std::string typed;
            const double t0 = wall_ms();
            frontend::query_terminal(slave, std::chrono::milliseconds(80), typed);
            ms.push_back(wall_ms() - t0);
            stop = true;
            terminal.join();
            close(slave);
            close(master);
        }
        std::sort(ms.begin(), ms.end());
        std::printf("start-up queries, %-22s %7.2f ms median (%.2f max)\n",
                    answers ? "terminal answers:" : "terminal never answers:", ms[ms.size() / 2],
                    ms.back());
    }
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
        std::printf("text %-10s  whole screen changed: %7.1f us CPU, %6zu bytes\n", name,
                    all.median_us, all.bytes);
        std::printf("text %-10s  nothing changed:      %7.1f us CPU, %6zu bytes\n", name,
                    none.median_us, none.bytes);
        std::printf("text %-10s  one cell changed:     %7.1f us CPU, %6zu bytes\n", name,
                    one.median_us, one.bytes);
        fill_text(d, 0);
        std::string settle;
        r.render(d, size, settle);
        const Figure scrolled = measure(r, d, size, runs, [&](int i) {
            d.scroll_up(0, 23, 0x07);
            for (int c = 0; c < 40; ++c)
                d.set_cell(23, c, pc::Cell{static_cast<std::uint8_t>('a' + (i + c) % 26), 0x0E});
        });
        std::printf("text %-10s  window scrolled a row: %6.1f us CPU, %6zu bytes\n", name,
                    scrolled.median_us, scrolled.bytes);
    }

    // Graphics: a screen of text glyphs and lines, alternating between two so every cell
    // changes; the first frame of each matches with an empty cache.
    pc::Display g;
    g.set_mode(pc::VideoMode::Graphics);
    g.set_palette(0, 1);
    auto draw = [&g](int seed) {
        for (int r = 0; r < pc::kRows; ++r)
            for (int c = 0; c < pc::kCols; ++c)
                g.draw_glyph(r, c, static_cast<std::uint8_t>(33 + (r * 80 + c + seed) % 200), 14);
        for (int y = 7; y < pc::kHeight; y += 28)
            g.fill_rect(0, y + seed, pc::kWidth - 1, y + seed, 15);
    };
    frontend::Renderer gr(frontend::ColourDepth::TrueColour);
    draw(0);
    std::string out;
    double t0 = cpu_seconds();
    gr.render(g, size, out);
    std::printf("graphics 24-bit  first frame (cold):   %7.1f us CPU, %6zu bytes\n",
                (cpu_seconds() - t0) * 1e6, out.size());
    const Figure warm_all = measure(gr, g, size, 200, [&](int i) { draw(i % 2); });
    std::printf("graphics 24-bit  whole screen changed: %7.1f us CPU, %6zu bytes\n",
                warm_all.median_us, warm_all.bytes);

    const Stage stage = draw_list_stage();
    image_figures(stage, frontend::ImageProtocol::Sixel, {8, 16}, "sixel 8x16");
    image_figures(stage, frontend::ImageProtocol::Sixel, {10, 20}, "sixel 10x20");
    image_figures(stage, frontend::ImageProtocol::Kitty, {8, 16}, "kitty 8x16");
    image_figures(stage, frontend::ImageProtocol::Kitty, {10, 20}, "kitty 10x20");
    query_figures();
    return 0;
}
