// SPDX-License-Identifier: MIT
// The list stage's pictures on the graphics screen: the loading panel, the growing box and
// the dialog frame. Every drawing call is one statement, so Esc can stop them between any
// two, and every step is shown, paced for the eye.
#include "archive_list/panels.hpp"

#include <algorithm>

#include "control/runner.hpp"
#include "machine/machine.hpp"
#include "run/run.hpp"
#include "screen/console.hpp"
#include "screen/graphics.hpp"

namespace kelpot {

namespace {

int ix(float v) { return static_cast<int>(v); }

// The pictures take 55 steps (12 for the loading panel, 32 for the growing box, 11 for the
// dialog frame): 8 ms apart, all of them are seen in under half a second.
constexpr pc::Nanos kStepPace = std::chrono::milliseconds(8);

// One drawing statement, then its picture shown before the next is drawn.
void step(const std::function<void()>& body,
          std::source_location where = std::source_location::current()) {
    statement(body, where);
    machine().present_step(kStepPace);
}

}  // namespace

// The panels' state in the current run.
struct PanelState {
    BoxCorners corners;
    AnimationSteps steps;
};

BoxCorners& box_corners() { return made(run().panels).corners; }
AnimationSteps& animation_steps() { return made(run().panels).steps; }

void draw_bevel_box(int x1, int y1, int x2, int y2) {
    draw_box(x1, y1, x2, y2, 8);
    draw_line(x1, y1, x1, y2, 11);
    draw_line(x1, y1, x2, y1, 11);
}

void draw_loading_panel() {
    auto& b = box_corners();
    step([] { set_screen_mode(ScreenMode::Graphics); });
    step([] { set_palette_entry(8, 0); });
    step([] { set_colours(8, 3); });
    step([] { fill_box(0, 0, 639, 449, 1); });
    step([] { draw_box(0, 0, 639, 449, 14); });
    step([] { fill_box(25, 25, 605, 105, 8); });
    step([] { fill_box(20, 20, 600, 100, 3); });
    statement([&] { b = {20, 20, 600, 100}; });
    step([&] { draw_bevel_box(ix(b.x1), ix(b.y1), ix(b.x2), ix(b.y2)); });
    statement([&] { b = {25, 25, 590, 43}; });
    step([&] { draw_bevel_box(ix(b.x2), ix(b.y2), ix(b.x1), ix(b.y1)); });
    step([] { move_cursor(6, 10); });
    step([] { put_line("File being confirmed:"); });
    statement([&] { b = {25, 25, 590, 43}; });
    step([&] { draw_bevel_box(ix(b.x2), ix(b.y2), ix(b.x1), ix(b.y1)); });
}

void animate_growing_box() {
    auto& b = box_corners();
    auto& s = animation_steps();
    statement([&] {
        b = {320, 175, 320, 175};
        s = {2, 1};
    });
    for (;;) {
        statement([&] {
            b.x2 += s.dx;
            b.y2 += s.dy;
            b.x1 -= s.dx;
            b.y1 -= s.dy;
        });
        const TestResult stop = test([&] { return b.y1 < 35; });
        if (leaves(stop)) break;
        statement([&] {
            s.dx += 2;
            s.dy += 1;
        });
        step([&] { draw_box(ix(b.x1), ix(b.y1), ix(b.x2), ix(b.y2), 14); });
        step([&] { fill_box(ix(b.x1), ix(b.y1), ix(b.x2), ix(b.y2), 3); });
    }
}

void draw_dialog_frame() {
    const auto& b = box_corners();
    const int x1 = ix(b.x1), y1 = ix(b.y1), x2 = ix(b.x2), y2 = ix(b.y2);
    step([&] { fill_box(x1 + 10, y1 + 10, x2 + 10, y2 + 10, 8); });
    step([&] { fill_box(x1, y1, x2, y2, 3); });
    step([&] { draw_box(x1, y1, x2, y2, 8); });
    step([&] { draw_line(x1, y1, x1, y2, 15); });
    step([&] { draw_line(x1, y1, x2, y1, 15); });
    step([&] { draw_box(x1 + 5, y1 + 5, x2 - 5, y2 - 5, 15); });
    step([&] { draw_line(x1 + 5, y1 + 5, x1 + 5, y2 - 5, 8); });
    step([&] { draw_line(x1 + 5, y1 + 5, x2 - 5, y1 + 5, 8); });
    step([&] { draw_box(x1 + 15, y1 + 20, x2 - 15, y2 - 15, 8); });
    step([&] { draw_line(x1 + 15, y1 + 20, x1 + 15, y2 - 15, 15); });
    step([&] { draw_line(x1 + 15, y1 + 20, x2 - 15, y1 + 20, 15); });
}

}  // namespace kelpot
