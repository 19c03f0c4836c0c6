// SPDX-License-Identifier: MIT
#include "archive_list/panels.hpp"

#include <gtest/gtest.h>

#include "control/runner.hpp"
#include "screen/console.hpp"
#include "screen/graphics.hpp"
#include "support/test_machine.hpp"

namespace kelpot {
namespace {

using testing::TestMachine;

class PanelsTest : public ::testing::Test {
  protected:
    PanelsTest() { start_console(); }
    std::uint8_t px(int x, int y) const { return tm.machine->display.pixel(x, y); }
    TestMachine tm;
};

TEST_F(PanelsTest, LoadingPanel) {
    draw_loading_panel();
    // Every drawn box on its edges and on the pixels just outside them (and, where the box
    // is an outline, just inside), so a box one pixel larger or smaller shows.
    struct Probe {
        int x, y, want;
        const char* what;
    } probes[] = {
        // Blue field, yellow frame open at the bottom.
        {320, 200, 1, "field"},
        {320, 349, 1, "field's open bottom"},
        {0, 0, 14, "frame, left top"},
        {639, 0, 14, "frame, right top"},
        {0, 175, 14, "frame, left"},
        {639, 175, 14, "frame, right"},
        {0, 349, 14, "frame, left bottom"},
        {639, 349, 14, "frame, right bottom"},
        {320, 0, 14, "frame, top"},
        {1, 175, 1, "inside the frame's left"},
        {638, 175, 1, "inside the frame's right"},
        {320, 1, 1, "inside the frame's top"},
        // The shadow (25, 25)-(605, 105), seen right of and below the face.
        {603, 103, 8, "shadow"},
        {605, 60, 8, "shadow's right edge"},
        {606, 60, 1, "outside the shadow's right"},
        {300, 105, 8, "shadow's bottom edge"},
        {300, 106, 1, "outside the shadow's bottom"},
        {25, 102, 8, "shadow's left edge"},
        {24, 102, 1, "outside the shadow's left"},
        {602, 25, 8, "shadow's top edge"},
        {602, 24, 1, "outside the shadow's top"},
        // The face (20, 20)-(600, 100) with its raised bevel.
        {300, 60, 3, "face"},
        {20, 60, 11, "face's left edge"},
        {21, 60, 3, "inside the face's left"},
        {19, 60, 1, "outside the face's left"},
        {300, 20, 11, "face's top edge"},
        {300, 21, 3, "inside the face's top"},
        {300, 19, 1, "outside the face's top"},
        {600, 60, 8, "face's right edge"},
        {599, 60, 3, "inside the face's right"},
        {601, 22, 1, "outside the face's right, above the shadow"},
        {300, 100, 8, "face's bottom edge"},
        {300, 99, 3, "inside the face's bottom"},
        {22, 101, 1, "outside the face's bottom, left of the shadow"},
        // The sunken strip (25, 25)-(590, 43): bright right and bottom edges.
        {25, 30, 8, "strip's left edge"},
        {26, 34, 3, "inside the strip's left"},
        {24, 34, 3, "outside the strip's left"},
        {300, 25, 8, "strip's top edge"},
        {300, 26, 3, "inside the strip's top"},
        {300, 24, 3, "outside the strip's top"},
        {590, 30, 11, "strip's right edge"},
        {589, 34, 3, "inside the strip's right"},
        {591, 34, 3, "outside the strip's right"},
        {300, 43, 11, "strip's bottom edge"},
        {300, 42, 3, "inside the strip's bottom"},
        {300, 44, 3, "outside the strip's bottom"},
        // The label's cells x 72-239, y 70-83 (a cell's top and bottom pixel rows are
        // blank in these glyphs).
        {72, 70, 0, "label's first cell"},
        {71, 70, 3, "left of the label"},
        {239, 70, 0, "label's last cell"},
        {240, 70, 3, "right of the label"},
        {150, 69, 3, "above the label"},
        {72, 83, 0, "label's first cell, bottom row"},
        {72, 84, 3, "below the label"},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(int{px(p.x, p.y)}, p.want) << p.what << " at " << p.x << "," << p.y;
    EXPECT_EQ(tm.machine->display.palette(8), 0);
    EXPECT_EQ(tm.machine->display.palette(0), 3);
    EXPECT_EQ(console().row, 7);
    EXPECT_EQ(console().col, 1);
}

TEST_F(PanelsTest, GrowingBoxAndDialogFrame) {
    draw_loading_panel();
    animate_growing_box();
    const BoxCorners& b = box_corners();
    EXPECT_EQ(b.x1, 14.0f);
    EXPECT_EQ(b.y1, 22.0f);
    EXPECT_EQ(b.x2, 626.0f);
    EXPECT_EQ(b.y2, 328.0f);
    EXPECT_EQ(animation_steps().dx, 34.0f);
    EXPECT_EQ(animation_steps().dy, 17.0f);
    // The last rectangle drawn is (48, 39)-(592, 311), filled, and no yellow of it is left.
    EXPECT_EQ(px(48, 39), 3);
    EXPECT_EQ(px(592, 311), 3);
    EXPECT_EQ(px(47, 200), 1);
    EXPECT_EQ(px(593, 200), 1);
    EXPECT_EQ(px(320, 312), 1);
    for (int y = 1; y < 350; ++y)
        for (int x = 1; x < 639; ++x) ASSERT_NE(px(x, y), 14) << x << "," << y;

    draw_dialog_frame();
    // What stays of the loading panel: rows y 20 and 21.
    EXPECT_EQ(px(300, 20), 11);
    EXPECT_EQ(px(300, 21), 3);
    EXPECT_EQ(px(20, 21), 11);
    EXPECT_EQ(px(600, 21), 8);
    // The dialog: shadow, raised outer edge, groove, raised inner panel.
    EXPECT_EQ(px(636, 338), 8);
    EXPECT_EQ(px(637, 200), 1);
    EXPECT_EQ(px(320, 339), 1);
    EXPECT_EQ(px(14, 200), 15);
    EXPECT_EQ(px(320, 22), 15);
    EXPECT_EQ(px(626, 200), 8);
    EXPECT_EQ(px(320, 328), 8);
    EXPECT_EQ(px(19, 200), 8);
    EXPECT_EQ(px(320, 27), 8);
    EXPECT_EQ(px(621, 200), 15);
    EXPECT_EQ(px(320, 323), 15);
    EXPECT_EQ(px(29, 200), 15);
    EXPECT_EQ(px(320, 42), 15);
    EXPECT_EQ(px(611, 200), 8);
    EXPECT_EQ(px(320, 313), 8);
    EXPECT_EQ(px(320, 200), 3);
    // The frame lines of the field are still there.
    EXPECT_EQ(px(0, 200), 14);
    EXPECT_EQ(px(639, 200), 14);
}

// Watched, every drawing step is shown on its own, in order, 8 ms after the one before: the
// list stage's pictures take under half a second. Unwatched, nothing waits.
TEST_F(PanelsTest, StepsArePacedForTheEyeOnlyWhenWatched) {
    auto draw_all = [] {
        draw_loading_panel();
        animate_growing_box();
        draw_dialog_frame();
    };
    const pc::Nanos start = tm.clock->now();
    draw_all();
    EXPECT_EQ(tm.clock->now(), start);
    EXPECT_TRUE(tm.frontend->forced.empty());

    set_screen_mode(ScreenMode::Text);
    tm.frontend->watched_by_someone = true;
    const pc::Nanos watched_start = tm.clock->now();
    draw_all();
    const auto& shown = tm.frontend->forced;
    ASSERT_EQ(shown.size(), 55u);  // 12 loading panel steps, 32 growing box, 11 dialog frame
    for (std::size_t i = 1; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].at - shown[i - 1].at, std::chrono::milliseconds(8)) << "step " << i;
        EXPECT_GT(shown[i].generation, shown[i - 1].generation) << "step " << i;
    }
    EXPECT_LE(tm.clock->now() - watched_start, std::chrono::milliseconds(500));
}

TEST_F(PanelsTest, TextCellsBreakTheDialogEdges) {
    draw_loading_panel();
    animate_growing_box();
    draw_dialog_frame();
    set_colours(12, 3);
    move_cursor(23, 16);
    put_line("> KELPOT V1.1 <");
    EXPECT_EQ(px(119, 313), 8);
    for (int x = 120; x < 240; ++x) EXPECT_NE(px(x, 313), 8) << x;
    EXPECT_EQ(px(240, 313), 8);
    // A 12-character name in the fifth column covers the inner panel's and the groove's
    // right edges on its row (the top pixel row of a cell is blank in every glyph).
    set_colours(8, 3);
    move_cursor(5, 67);
    put_line("ABCDEFGH.ZIP");
    EXPECT_EQ(px(611, 56), 0);
    EXPECT_EQ(px(621, 56), 0);
    EXPECT_EQ(px(611, 70), 8);
    EXPECT_EQ(px(621, 70), 15);
}

TEST(Drawing, ClippingAndCornerOrder) {
    TestMachine tm;
    start_console();
    set_screen_mode(ScreenMode::Graphics);
    auto& d = tm.machine->display;
    fill_box(700, 400, 600, 300, 5);  // corners in any order, clipped
    EXPECT_EQ(d.pixel(639, 349), 5);
    EXPECT_EQ(d.pixel(600, 300), 5);
    EXPECT_EQ(d.pixel(599, 300), 0);
    fill_box(-10, -10, -1, -1, 6);  // wholly outside: nothing
    draw_line(-5, 10, 5, 10, 7);
    EXPECT_EQ(d.pixel(0, 10), 7);
    EXPECT_EQ(d.pixel(5, 10), 7);
    EXPECT_EQ(d.pixel(6, 10), 0);
    draw_box(10, 10, 20, 20, 20);  // a colour above 15 draws as 15
    EXPECT_EQ(d.pixel(10, 15), 15);
    EXPECT_EQ(d.pixel(15, 15), 0);
    int sixes = 0;
    for (auto p : d.pixels()) sixes += p == 6;
    EXPECT_EQ(sixes, 0);
}

}  // namespace
}  // namespace kelpot
