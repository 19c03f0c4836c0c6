// SPDX-License-Identifier: MIT
// The list stage's panels and animation on the graphics screen.
#pragma once

namespace kelpot {

// The corner values shared by the panels, the animation and the dialog frame.
struct BoxCorners {
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};
struct AnimationSteps {
    float dx = 0, dy = 0;
};

// Outline in 8, then the two edges through (x1, y1) in 11: raised when (x1, y1) is the
// top-left corner, sunken when it is the bottom-right one.
void draw_bevel_box(int x1, int y1, int x2, int y2);

// The current run's corner values shared by the panels, the animation and the dialog
// frame, and its animation steps.
BoxCorners& box_corners();
AnimationSteps& animation_steps();

// Each drawing call below is one statement of the script.
void draw_loading_panel();
void animate_growing_box();
void draw_dialog_frame();

}  // namespace kelpot
